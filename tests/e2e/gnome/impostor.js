// Test only: a client that takes the program's bus name and sends the shell's extension what
// the program never sends, printing for each whether it was accepted or refused. With the
// arguments "pictures COUNT SIDE" it sends COUNT fair pictures of SIDE x SIDE instead, one
// after another, and prints how many were accepted.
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

// The first 24 bytes of a PNG (its signature and header) of `width` x `height` pixels, and
// garbage after them.
function png(width, height) {
    const bytes = new Uint8Array(64);
    bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
    const header = new DataView(bytes.buffer);
    header.setUint32(16, width);
    header.setUint32(20, height);
    return bytes;
}

const menu = icon => ['Halvo 5', icon, [1, 2], ['&Settings', 'E&xit']];

function send() {
    print(`huge picture ${call('SetRing', '(iiiiay)', [0, 0, 99999, 99999, new Uint8Array(16)])}`);
    print(`short picture ${call('SetRing', '(iiiiay)', [0, 0, 100, 100, new Uint8Array(100)])}`);
    print(`wrong types ${call('SetRing', '(ss)', ['a', 'b'])}`);
    print(`bad hot key ${call('SetHotKeys', '(aias)', [[1], ['<Control><Alt>Delete']])}`);
    print(`plain hot keys ${call('SetHotKeys', '(aias)', [[5, 6, 7], ['a', 'e', '1']])}`);
    print(`shifted hot key ${call('SetHotKeys', '(aias)', [[5], ['<Shift>a']])}`);
    print(`three hot keys ${call('SetHotKeys', '(aias)',
        [[1, 2, 3], ['<Control><Alt>s', '<Control><Alt>a', '<Super>q']])}`);
    print(`huge icon ${call('SetMenu', '(sayauas)', menu(png(12000, 12000)))}`);
    print(`wide icon ${call('SetMenu', '(sayauas)', menu(png(257, 16)))}`);
    print(`no icon ${call('SetMenu', '(sayauas)', menu(new Uint8Array(64)))}`);
    print(`oversized picture ${call('SetRing', '(iiiiay)',
        [0, 0, 1281, 1, new Uint8Array(1281 * 4)])}`);
    print(`long menu ${call('SetMenu', '(sayauas)',
        ['x', new Uint8Array(0), many(1000), many(1000).map(String)])}`);
    print(`far offset ${call('MoveRing', '(ii)', [2000000, 0])}`);
    // The owner of the name is served: the refusals above are the bounds'.
    print(`fair picture ${call('SetRing', '(iiiiay)', [-5, -5, 10, 10, new Uint8Array(400)])}`);
    print(`fair hot keys ${call('SetHotKeys', '(aias)',
        [[1, 2], ['<Control><Alt>s', '<Control><Alt>a']])}`);
    print(`fair icon ${call('SetMenu', '(sayauas)', menu(png(256, 256)))}`);
}

function sendPictures(count, side) {
    const pixels = new Uint8Array(side * side * 4).fill(0x80);
    let accepted = 0;
    for (let i = 0; i < count; i++) {
        pixels[0] = i;  // each a new picture
        if (call('SetRing', '(iiiiay)', [-side / 2, -side / 2, side, side, pixels]) === 'accepted')
            accepted++;
    }
    print(`${accepted} pictures accepted`);
}

const loop = new GLib.MainLoop(null, false);
Gio.bus_own_name_on_connection(bus, 'org.example.Halvo5', Gio.BusNameOwnerFlags.NONE,
    () => {
        // Time for the extension to hear of the new owner.
        GLib.timeout_add(GLib.PRIORITY_DEFAULT, 1000, () => {
            if (ARGV[0] === 'pictures')
                sendPictures(Number(ARGV[1]), Number(ARGV[2]));
            else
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
