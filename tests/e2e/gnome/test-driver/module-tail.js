
export default class TestDriverExtension extends Extension {
    enable() {
        this._driver = new TestDriver();
        this._driver.enable();
    }

    disable() {
        this._driver.disable();
        this._driver = null;
    }
}
