
export default class Halvo5Extension extends Extension {
    enable() {
        this._host = new Halvo5Host();
        this._host.enable();
    }

    disable() {
        this._host.disable();
        this._host = null;
    }
}
