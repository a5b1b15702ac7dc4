// Test only: a client that takes the program's bus name and sends the shell's extension what
// the program never sends, printing for each whether it was accepted or refused.
'use strict';

const {Gio, GLib} = imports.gi;

const bus = Gio.DBus.session;

function call(method, type, values) {
    try {
        bus.call_sync('org.gnome.Shell', '/org/example/Halvo5/Host', 'org.example.Halvo5.Host',
            method, new GLib.Variant(type, values), null, Gio.DBusCallFlags.NONE, 5000, null);
        return 'accepted';
    } catch (e) {
        return 'refused';
    }
}

const many = n => Array.from({length: n}, (_, i) => i + 1);

function send() {
    print(`huge picture ${call('SetRing', '(iiiiay)', [0, 0, 99999, 99999, new Uint8Array(16)])}`);
    print(`short picture ${call('SetRing', '(iiiiay)', [0, 0, 100, 100, new Uint8Array(100)])}`);
    print(`wrong types ${call('SetRing', '(ss)', ['a', 'b'])}`);
    print(`bad hot key ${call('SetHotKeys', '(aias)', [[1], ['<Control><Alt>Delete']])}`);
    print(`long menu ${call('SetMenu', '(sayauas)',
        ['x', new Uint8Array(0), many(1000), many(1000).map(String)])}`);
    print(`far offset ${call('MoveRing', '(ii)', [2000000, 0])}`);
    // The owner of the name is served: the refusals above are the bounds'.
    print(`fair picture ${call('SetRing', '(iiiiay)', [-5, -5, 10, 10, new Uint8Array(400)])}`);
}

const loop = new GLib.MainLoop(null, false);
Gio.bus_own_name_on_connection(bus, 'org.example.Halvo5', Gio.BusNameOwnerFlags.NONE,
    () => {
        // Time for the extension to hear of the new owner.
        GLib.timeout_add(GLib.PRIORITY_DEFAULT, 1000, () => {
            send();
            loop.quit();
            return GLib.SOURCE_REMOVE;
        });
    },
    () => {
        print('the name was taken');
        loop.quit();
    });
loop.run();
