
function init() {
    return new Halvo5Host();
}
