
function init() {
    return new TestDriver();
}
