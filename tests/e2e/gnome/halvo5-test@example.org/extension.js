// Test only, never shipped: opens a headless GNOME Shell to the end-to-end tests, which call
// these functions through org.gnome.Shell.Eval (allowed once the shell is in unsafe mode). A
// virtual pointer and keyboard stand for the user's; pictures are taken of the stage.
'use strict';

const {Clutter, Gio, GLib, Meta, Shell} = imports.gi;
const Main = imports.ui.main;

class TestDriver {
    enable() {
        global.context.unsafe_mode = true;
        const seat = Clutter.get_default_backend().get_default_seat();
        this._pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        this._tracker = Meta.CursorTracker.get_for_display(global.display);
        global.halvoTest = this;
    }

    disable() {
        global.halvoTest = null;
        this._pointer = this._keyboard = null;
    }

    // Whether the shell has finished starting, with the overview (where it starts) closed.
    ready() {
        if (Main.layoutManager._startingUp)
            return false;
        Main.overview.hide();
        return !Main.overview.visible && !Main.overview.animationInProgress;
    }

    move(x, y) {
        this._pointer.notify_absolute_motion(GLib.get_monotonic_time(), x, y);
    }

    button(button, pressed) {
        this._pointer.notify_button(GLib.get_monotonic_time(), button,
            pressed ? Clutter.ButtonState.PRESSED : Clutter.ButtonState.RELEASED);
    }

    // Presses the keys (Clutter key values, such as Clutter.KEY_Control_L) together, then
    // lets them go in reverse order.
    keys(...keyvals) {
        for (const keyval of keyvals)
            this._keyboard.notify_keyval(GLib.get_monotonic_time(), keyval, Clutter.KeyState.PRESSED);
        for (const keyval of keyvals.reverse())
            this._keyboard.notify_keyval(GLib.get_monotonic_time(), keyval, Clutter.KeyState.RELEASED);
    }

    pointer() {
        return global.get_pointer().slice(0, 2).join(',');
    }

    // The stage as a PNG at `path`, written whole under another name first.
    shoot(path) {
        const part = Gio.File.new_for_path(`${path}.part`);
        const stream = part.replace(null, false, Gio.FileCreateFlags.NONE, null);
        new Shell.Screenshot().screenshot(false, stream, (shooter, result) => {
            try {
                shooter.screenshot_finish(result);
            } finally {
                stream.close(null);
                part.move(Gio.File.new_for_path(path), Gio.FileCopyFlags.OVERWRITE, null, null);
            }
        });
    }

    // Moves the pointer and takes the picture of the first frame painted after the shell saw
    // the pointer at its new place, before anything outside the shell could answer the move.
    shootAfterMove(x, y, path) {
        const id = this._tracker.connect_after('position-invalidated', () => {
            const [px, py] = global.get_pointer();
            if (px !== x || py !== y)
                return;
            this._tracker.disconnect(id);
            const painted = global.stage.connect('after-paint', () => {
                global.stage.disconnect(painted);
                this.shoot(path);
            });
        });
        this.move(x, y);
    }
}

function init() {
    return new TestDriver();
}
