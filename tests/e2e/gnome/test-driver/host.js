// Test only, never shipped: opens a headless GNOME Shell to the end-to-end tests, which call
// these functions through org.gnome.Shell.Eval (allowed once the shell is in unsafe mode). A
// virtual pointer and keyboard stand for the user's; pictures are taken of the stage. Written,
// like the program's extension, in a script form (GNOME Shell 43, 44) and a module form.
class TestDriver {
    enable() {
        global.context.unsafe_mode = true;
        // Newer shells reach the backend through the stage's context.
        const backend = global.stage.context?.get_backend?.() ?? Clutter.get_default_backend();
        const seat = backend.get_default_seat();
        this._pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        this._tracker = global.backend?.get_cursor_tracker?.() ??
            Meta.CursorTracker.get_for_display(global.display);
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

// For the benchmark: moves the pointer one pixel every `periodMs` for `seconds`, to and fro
// across the middle of the stage, as a hand on a mouse does.
TestDriver.prototype.startMoving = function (periodMs, seconds) {
    const end = GLib.get_monotonic_time() + seconds * 1e6;
    let x = 400;
    let step = 1;
    this.moving = true;
    GLib.timeout_add(GLib.PRIORITY_DEFAULT, periodMs, () => {
        if (GLib.get_monotonic_time() >= end) {
            this.moving = false;
            return GLib.SOURCE_REMOVE;
        }
        x += step;
        if (x === 400 || x === 880)
            step = -step;
        this.move(x, 400);
        return GLib.SOURCE_CONTINUE;
    });
};

// For the benchmark that counts the shell's instructions: `frames` frames in lock step, each
// painted after the pointer moved `moves` pixels, as a hand moves it between two frames. Each
// step waits for the last frame, so what the shell does per frame is the same however slowly
// it runs; `stepping` is false when the last is painted.
TestDriver.prototype.stepFrames = function (frames, moves) {
    let x = 400;
    let step = 1;
    let left = frames;
    const next = () => {
        if (!this.stepping)
            return GLib.SOURCE_REMOVE;
        if (left-- === 0) {
            global.stage.disconnect(painted);
            this.stepping = false;
            return GLib.SOURCE_REMOVE;
        }
        for (let i = 0; i < moves; i++) {
            x += step;
            if (x === 400 || x === 880)
                step = -step;
            this.move(x, 400);
        }
        return GLib.SOURCE_REMOVE;
    };
    const painted = global.stage.connect('after-paint',
        () => GLib.idle_add(GLib.PRIORITY_DEFAULT, next));
    this.stepping = true;
    next();
};

// For the benchmark: the least a shell can do to keep a ring at the pointer, the floor Halvo 5
// is measured against: an actor of the ring's size in one colour, moved to the pointer at each
// move as the extension moves the ring.
TestDriver.prototype.showFloorRing = function (shown) {
    if (!shown) {
        this._tracker.disconnect(this._floorMoved);
        this._floor.destroy();
        this._floor = null;
        return;
    }
    this._floor = new St.Widget({width: 100, height: 100, style: 'background-color: red'});
    global.stage.add_child(this._floor);
    const follow = () => {
        const [x, y] = global.get_pointer();
        this._floor.set_position(x - 50, y - 50);
    };
    this._floorMoved = this._tracker.connect('position-invalidated', follow);
    follow();
};

// For the benchmark: counts the frames painted, those in which the ring (when shown) was not
// centred on the pointer as the shell had last placed it (where the frame draws the pointer),
// and those in which the pointer had already moved on in the input thread, unseen by the frame.
TestDriver.prototype.startFrameCheck = function () {
    this.frames = 0;
    this.behind = 0;
    this.ahead = 0;
    let seen = global.get_pointer();
    this._seen = this._tracker.connect('position-invalidated', () => {
        seen = global.get_pointer();
    });
    this._painted = global.stage.connect('after-paint', () => {
        const ring = global.stage.get_children().find(a => a.name === 'halvo5-ring');
        this.frames++;
        const [x, y] = global.get_pointer();
        if (x !== seen[0] || y !== seen[1])
            this.ahead++;
        if (!ring?.visible)
            return;
        // On a scaled monitor the ring's corner is on a device pixel: up to half of one off.
        if (Math.abs(ring.x + ring.width / 2 - seen[0]) > 0.5 ||
            Math.abs(ring.y + ring.height / 2 - seen[1]) > 0.5)
            this.behind++;
    });
};

TestDriver.prototype.stopFrameCheck = function () {
    global.stage.disconnect(this._painted);
    this._tracker.disconnect(this._seen);
    return `${this.frames} ${this.behind} ${this.ahead}`;
};
