// A tray for the tests, as Plasma's is to a program: a StatusNotifierWatcher with a host
// registered, which writes each item that registers to the file ARGV[0], a line each
// ("SERVICE PATH"). The test then reads the item's menu over the bus, as the tray does.
const {Gio, GLib} = imports.gi;

const kWatcher = `<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>`;

const items = [];
const out = Gio.File.new_for_path(ARGV[0]);

const watcher = {
  RegisterStatusNotifierItemAsync([service], invocation) {
    // A service may be a bus name, with the item at its usual path, or a path on the sender.
    const sender = invocation.get_sender();
    const item = service.startsWith('/') ? `${sender} ${service}`
                                         : `${service} /StatusNotifierItem`;
    items.push(item);
    out.replace_contents(items.join('\n') + '\n', null, false, 0, null);
    invocation.return_value(null);
  },
  RegisterStatusNotifierHostAsync(_, invocation) {
    invocation.return_value(null);
  },
  get RegisteredStatusNotifierItems() {
    return items;
  },
  get IsStatusNotifierHostRegistered() {
    return true;
  },
  get ProtocolVersion() {
    return 0;
  },
};

const exported = Gio.DBusExportedObject.wrapJSObject(kWatcher, watcher);
exported.export(Gio.DBus.session, '/StatusNotifierWatcher');
Gio.bus_own_name(Gio.BusType.SESSION, 'org.kde.StatusNotifierWatcher', 0, null, null, null);
new GLib.MainLoop(null, false).run();
