// Halvo 5's host inside GNOME Shell. The program (bus name org.example.Halvo5) stays the brain:
// it paints the ring's picture, names the hot keys and the menu, and hears what the user
// chose. The shell places the picture at the pointer in the same frame as the pointer, with
// no round trip to the program, grabs the keys and shows the icon where no tray host runs.
// On a scaled monitor the program paints the picture at the monitor's scale, which the host
// tells it, and the host shows it at the ring's logical size, on whole device pixels.
// Only the program's own bus name is obeyed, every size it sends is bounded, no call on the
// pointer's path waits, and all of it goes when the program's name goes.

const PROGRAM_NAME = 'org.example.Halvo5';
const PROGRAM_PATH = '/org/example/Halvo5';
const PROGRAM_INTERFACE = 'org.example.Halvo5';
const HOST_PATH = '/org/example/Halvo5/Host';
const HOST_XML = `<node>
  <interface name="org.example.Halvo5.Host">
    <method name="SetRing">
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="i" direction="in" name="width"/>
      <arg type="i" direction="in" name="height"/>
      <arg type="ay" direction="in" name="pixels"/>
    </method>
    <method name="SetRingAtScale">
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="i" direction="in" name="width"/>
      <arg type="i" direction="in" name="height"/>
      <arg type="d" direction="in" name="scale"/>
      <arg type="ay" direction="in" name="pixels"/>
    </method>
    <method name="MoveRing">
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
    </method>
    <method name="ShowRing">
      <arg type="b" direction="in" name="visible"/>
    </method>
    <method name="SetHotKeys">
      <arg type="ai" direction="in" name="ids"/>
      <arg type="as" direction="in" name="accelerators"/>
    </method>
    <method name="SetMenu">
      <arg type="s" direction="in" name="title"/>
      <arg type="ay" direction="in" name="png"/>
      <arg type="au" direction="in" name="ids"/>
      <arg type="as" direction="in" name="texts"/>
    </method>
  </interface>
</node>`;

// Bounds on what the program may ask for, checked before anything is decoded or kept. The
// picture is no larger than the largest ring the settings dialog offers (320 pixels, band
// included) at the largest scale a monitor may have (4); the program never sends more. The
// program has two hot keys, each a letter or digit with Ctrl, Alt or Super, so that no client
// that holds the name can hear plain typing. The icon is a PNG of at most 256 x 256 pixels, as
// its header says: a few kilobytes of PNG can stand for gigabytes of pixels.
const MAX_PICTURE_SIDE = 1280;
const MIN_SCALE = 1;
const MAX_SCALE = 4;
const MAX_OFFSET = 65535;
const MAX_HOT_KEYS = 2;
const MAX_MENU_ITEMS = 16;
const MAX_TEXT = 256;
const MAX_ICON_BYTES = 256 * 1024;
const MAX_ICON_SIDE = 256;
const ACCELERATOR = /^(<(Control|Alt|Shift|Super)>){1,4}[a-z0-9]$/;
const COMMAND_MODIFIER = /<(Control|Alt|Super)>/;
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

class Refusal extends Error {}

function check(condition, what) {
    if (!condition)
        throw new Refusal(what);
}

function checkOffset(x, y) {
    check(Math.abs(x) <= MAX_OFFSET && Math.abs(y) <= MAX_OFFSET, 'offset out of range');
}

// The width and height that a PNG's header (its signature, then the IHDR chunk) gives, or null
// for anything else.
function pngSize(bytes) {
    if (bytes.length < 24 || PNG_SIGNATURE.some((b, i) => bytes[i] !== b))
        return null;
    const header = new DataView(bytes.buffer, bytes.byteOffset, 24);
    if (header.getUint32(8) !== 13 || header.getUint32(12) !== 0x49484452) // 'IHDR'
        return null;
    return [header.getUint32(16), header.getUint32(20)];
}

// The picture's premultiplied 32-bit pixels, in the byte order of the program's machine.
function pictureContent(bytes, width, height) {
    const format = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1
        ? Cogl.PixelFormat.BGRA_8888_PRE : Cogl.PixelFormat.ARGB_8888_PRE;
    const content = St.ImageContent.new_with_preferred_size(width, height);
    const args = [bytes, format, width, height, width * 4];
    // Newer shells want the Cogl context first.
    const cogl = global.stage.context?.get_backend?.()?.get_cogl_context?.();
    if (cogl) {
        try {
            content.set_bytes(cogl, ...args);
            return content;
        } catch (e) {}
    }
    content.set_bytes(...args);
    return content;
}

// "&Settings\tCtrl+Alt+A": the caption as markup with its letter underlined, the letter (the
// first one after a single '&'; "&&" is an '&' of the caption) and the shortcut's text.
function splitMenuText(text) {
    const [caption, shortcut = ''] = text.split('\t');
    const escape = s => GLib.markup_escape_text(s, -1);
    let markup = '';
    let letter = null;
    for (let i = 0; i < caption.length; i++) {
        if (caption[i] !== '&' || i + 1 === caption.length) {
            markup += escape(caption[i]);
        } else if (caption[++i] === '&' || letter !== null) {
            markup += escape(caption[i]);
        } else {
            letter = caption[i].toLowerCase();
            markup += `<u>${escape(caption[i])}</u>`;
        }
    }
    return {markup, letter, shortcut};
}

// The monitor at (x, y) on the stage, as the ring is placed there: where it lies; `scale`, the
// device pixels of one logical pixel; `device`, those of one unit of the stage (the scale where
// the stage is laid out in logical pixels, 1 where it is laid out in physical ones); `units`,
// the stage's units of one logical pixel.
function monitorAt(x, y) {
    const found = Main.layoutManager.monitors.find(m => contains(m, x, y));
    if (!found)
        return {x: 0, y: 0, width: 0, height: 0, scale: 1, device: 1, units: 1};
    // The scale the stage is painted at there: that of the monitor's view.
    const [, , , device] = global.stage.get_capture_final_size(
        new StageRectangle({x, y, width: 1, height: 1}));
    const scale = found.geometry_scale;
    return {
        x: found.x, y: found.y, width: found.width, height: found.height,
        scale, device, units: scale / device,
    };
}

function contains(m, x, y) {
    return x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height;
}

class Halvo5Host {
    enable() {
        this._owner = null;
        this._offset = [0, 0];
        this._picture = {width: 0, height: 0, scale: 1};
        this._monitor = null;
        this._toldScale = null;
        this._visible = false;
        this._actions = new Map();
        this._ring = new Clutter.Actor({name: 'halvo5-ring', reactive: false, visible: false});
        // The picture is painted at the monitor's scale and its corner put on a whole device
        // pixel, so each of its pixels is one of the screen's: the nearest is exact, and
        // cheaper than blending four (drawn in software, what the ring costs the shell per frame
        // is a tenth less).
        this._ring.set_content_scaling_filters(Clutter.ScalingFilter.NEAREST,
            Clutter.ScalingFilter.NEAREST);
        global.stage.add_child(this._ring);
        this._tracker = global.backend?.get_cursor_tracker?.() ??
            Meta.CursorTracker.get_for_display(global.display);
        this._moved = this._tracker.connect('position-invalidated', () => this._follow());
        this._relaidOut = Main.layoutManager.connect('monitors-changed', () => {
            this._monitor = null;
            this._follow();
        });
        this._accelerated = global.display.connect('accelerator-activated',
            (display, action) => this._onAccelerator(action));
        this._calls = {
            SetRing: p => this._setRing(p, false),
            SetRingAtScale: p => this._setRing(p, true),
            MoveRing: p => this._moveRing(p),
            ShowRing: p => this._showRing(p),
            SetHotKeys: p => this._takeHotKeys(p),
            SetMenu: p => this._setMenu(p),
        };
        // NOTE: GJS's own implementation of an exported interface, not register_object: a
        // call served through register_object's closures keeps its message, and the picture
        // in it, for good.
        this._skeleton = new GjsPrivate.DBusImplementation({
            g_interface_info: Gio.DBusNodeInfo.new_for_xml(HOST_XML).interfaces[0],
        });
        this._skeleton.connect('handle-method-call', (skeleton, method, parameters, invocation) =>
            this._serve(invocation.get_sender(), method, parameters, invocation));
        this._skeleton.export(Gio.DBus.session, HOST_PATH);
        this._watch = Gio.bus_watch_name(Gio.BusType.SESSION, PROGRAM_NAME,
            Gio.BusNameWatcherFlags.NONE,
            (connection, name, owner) => this._attach(owner),
            () => this._detach());
    }

    disable() {
        Gio.bus_unwatch_name(this._watch);
        this._detach();
        this._skeleton.unexport();
        this._skeleton = null;
        global.display.disconnect(this._accelerated);
        Main.layoutManager.disconnect(this._relaidOut);
        this._tracker.disconnect(this._moved);
        this._ring.destroy();
        this._ring = this._tracker = null;
    }

    // The program came (or was already there): it sends all it shows anew.
    _attach(owner) {
        this._detach();
        this._owner = owner;
        // The program hears the pointer's scale when it first shows the ring.
        this._monitor = this._toldScale = null;
        this._tell('Attach', null);
    }

    // The program went, in whatever way: nothing of it stays.
    _detach() {
        this._owner = null;
        this._visible = false;
        this._ring.hide();
        this._ring.set_content(null);
        this._setHotKeys([]);
        this._indicator?.destroy();
        this._indicator = null;
    }

    _tell(method, parameters) {
        Gio.DBus.session.call(this._owner, PROGRAM_PATH, PROGRAM_INTERFACE, method, parameters,
            null, Gio.DBusCallFlags.NO_AUTO_START, -1, null, (connection, result) => {
                try {
                    connection.call_finish(result);
                } catch (e) {}
            });
    }

    // On the pointer's path: a monitor is looked up only when the pointer leaves the last one.
    _follow() {
        if (!this._visible)
            return;
        const [x, y] = global.get_pointer();
        if (!this._monitor || !contains(this._monitor, x, y))
            this._enterMonitor(x, y);
        const m = this._monitor;
        // The offset is in logical pixels; the ring's corner goes on a whole device pixel.
        const left = x - m.x + this._offset[0] * m.units;
        const top = y - m.y + this._offset[1] * m.units;
        this._ring.set_position(m.x + Math.round(left * m.device) / m.device,
            m.y + Math.round(top * m.device) / m.device);
    }

    // The pointer came onto another monitor, or the monitors changed: the ring keeps its logical
    // size there, and the program hears the scale to paint it at.
    _enterMonitor(x, y) {
        this._monitor = monitorAt(x, y);
        this._fitRing();
        const scale = this._monitor.scale;
        if (scale !== this._toldScale && this._owner) {
            this._toldScale = scale;
            this._tell('Scale', new GLib.Variant('(d)', [scale]));
        }
    }

    // The picture's size on the stage, for the monitor the pointer is on.
    _fitRing() {
        const {width, height, scale} = this._picture;
        const units = (this._monitor?.units ?? 1) / scale;
        this._ring.set_size(width * units, height * units);
    }

    _onAccelerator(action) {
        const id = this._actions.get(action);
        if (id !== undefined && this._owner)
            this._tell('HotKey', new GLib.Variant('(i)', [id]));
    }

    // Every call is answered at once. The sender is checked first and every size before its
    // contents are read, so that nothing from another client, nor anything too large, is ever
    // copied or kept. (GDBus itself refuses an unknown method or wrong argument types.)
    _serve(sender, method, parameters, invocation) {
        try {
            check(this._owner !== null && sender === this._owner,
                'only Halvo 5 itself may call this');
            this._calls[method](parameters);
            invocation.return_value(null);
        } catch (e) {
            const refused = e instanceof Refusal;
            invocation.return_dbus_error(
                refused ? 'org.freedesktop.DBus.Error.InvalidArgs' : 'org.freedesktop.DBus.Error.Failed',
                refused ? e.message : 'the shell could not do it');
        }
    }

    // The picture, painted at a scale or at 1.
    _setRing(parameters, scaled) {
        const [x, y, width, height] = [0, 1, 2, 3].map(i => parameters.get_child_value(i).get_int32());
        checkOffset(x, y);
        check(width > 0 && height > 0 && width <= MAX_PICTURE_SIDE && height <= MAX_PICTURE_SIDE,
            'the picture is larger than any ring');
        const scale = scaled ? parameters.get_child_value(4).get_double() : 1;
        check(scale >= MIN_SCALE && scale <= MAX_SCALE, 'no monitor has that scale');
        const pixels = parameters.get_child_value(scaled ? 5 : 4);
        check(pixels.get_size() === width * height * 4, 'the picture has the wrong size');
        this._ring.set_content(pictureContent(pixels.get_data_as_bytes(), width, height));
        this._picture = {width, height, scale};
        this._fitRing();
        this._offset = [x, y];
        this._follow();
    }

    _moveRing(parameters) {
        const offset = [0, 1].map(i => parameters.get_child_value(i).get_int32());
        checkOffset(...offset);
        this._offset = offset;
        this._follow();
    }

    _showRing(parameters) {
        this._visible = parameters.get_child_value(0).get_boolean() && this._ring.content !== null;
        this._ring.visible = this._visible;
        global.stage.set_child_above_sibling(this._ring, null);
        this._follow();
    }

    _takeHotKeys(parameters) {
        const [ids, accelerators] = [0, 1].map(i => parameters.get_child_value(i));
        check(ids.n_children() === accelerators.n_children() && ids.n_children() <= MAX_HOT_KEYS &&
            accelerators.get_size() <= MAX_HOT_KEYS * MAX_TEXT, 'not a list of hot keys');
        const names = accelerators.deepUnpack();
        for (const name of names)
            check(ACCELERATOR.test(name) && COMMAND_MODIFIER.test(name), 'not a hot key');
        this._setHotKeys(ids.deepUnpack().map((id, i) => [id, names[i]]));
    }

    _setHotKeys(keys) {
        for (const action of this._actions.keys()) {
            global.display.ungrab_accelerator(action);
            Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.NONE);
        }
        this._actions.clear();
        for (const [id, accelerator] of keys) {
            const action = global.display.grab_accelerator(accelerator, Meta.KeyBindingFlags.NONE);
            if (action === Meta.KeyBindingAction.NONE)
                continue;
            Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.ALL);
            this._actions.set(action, id);
        }
    }

    _setMenu(parameters) {
        const [title, png, ids, texts] = [0, 1, 2, 3].map(i => parameters.get_child_value(i));
        check(ids.n_children() === texts.n_children(), 'not a menu');
        check(title.get_size() <= MAX_TEXT && png.get_size() <= MAX_ICON_BYTES &&
            ids.n_children() <= MAX_MENU_ITEMS && texts.get_size() <= MAX_MENU_ITEMS * MAX_TEXT,
        'the menu is too large');
        const icon = png.get_data_as_bytes();
        const size = pngSize(icon.toArray());
        check(size !== null && size[0] > 0 && size[1] > 0 && size[0] <= MAX_ICON_SIDE &&
            size[1] <= MAX_ICON_SIDE, 'the icon is not a PNG of at most 256 x 256 pixels');
        const captions = texts.deepUnpack();
        for (const caption of captions)
            check(caption.length <= MAX_TEXT, 'a menu item is too long');
        const items = ids.deepUnpack().map((id, i) => [id, captions[i]]);
        this._indicator?.destroy();
        this._indicator = items.length > 0
            ? this._makeIndicator(title.deepUnpack(), icon, items) : null;
    }

    // The program's icon in the top bar, with its menu; an item chosen reaches the program as
    // the tray menu's item does. An item's letter chooses it while the menu is open.
    _makeIndicator(title, png, items) {
        const indicator = new PanelMenu.Button(0.0, title, false);
        indicator.accessible_name = title;
        indicator.add_child(new St.Icon({
            gicon: Gio.BytesIcon.new(png),
            style_class: 'system-status-icon',
        }));
        const letters = new Map();
        for (const [id, text] of items) {
            if (id === 0) {
                indicator.menu.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
                continue;
            }
            const {markup, letter, shortcut} = splitMenuText(text);
            const item = new PopupMenu.PopupMenuItem('');
            item.label.clutter_text.set_markup(markup);
            if (shortcut) {
                item.add_child(new St.Label({
                    text: shortcut, x_expand: true, x_align: Clutter.ActorAlign.END,
                    style_class: 'popup-inactive-menu-item',
                }));
            }
            item.connect('activate', () => {
                if (this._owner)
                    this._tell('Command', new GLib.Variant('(u)', [id]));
            });
            indicator.menu.addMenuItem(item);
            if (letter && !letters.has(letter))
                letters.set(letter, item);
        }
        indicator.menu.actor.connect('key-press-event', (actor, event) => {
            // GJS hands a character over as a one-letter string.
            const item = letters.get(`${event.get_key_unicode()}`.toLowerCase());
            if (!item)
                return Clutter.EVENT_PROPAGATE;
            item.activate(event);
            return Clutter.EVENT_STOP;
        });
        Main.panel.addToStatusArea(PROGRAM_NAME, indicator);
        return indicator;
    }
}
