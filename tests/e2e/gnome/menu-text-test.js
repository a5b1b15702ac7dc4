// The extension's reading of the program's menu texts, run natively by gjs: the letter after a
// single '&' is underlined and chosen, "&&" is an '&', and every other character is escaped, so
// that no caption can break the item's markup.
'use strict';

const {GLib} = imports.gi;

const [hostPath] = ARGV;
const [, bytes] = GLib.file_get_contents(hostPath);
const source = new TextDecoder().decode(bytes);
// The logic alone: the shell's modules are not needed for it.
const splitMenuText = new Function('GLib', `${source}\nreturn splitMenuText;`)(GLib);

const cases = [
    ['&Settings\tCtrl+Alt+A', '<u>S</u>ettings', 's', 'Ctrl+Alt+A'],
    ['S&how/Hide \tCtrl+Alt+S', 'S<u>h</u>ow/Hide ', 'h', 'Ctrl+Alt+S'],
    ['E&xit', 'E<u>x</u>it', 'x', ''],
    ['Help', 'Help', null, ''],
    ['Save && &Load', 'Save &amp; <u>L</u>oad', 'l', ''],
    ['&A &B', '<u>A</u> B', 'a', ''],
    ['<b>bold</b> & "quotes"&', '&lt;b&gt;bold&lt;/b&gt; <u> </u>&quot;quotes&quot;&amp;', ' ', ''],
];
let failed = 0;
for (const [text, markup, letter, shortcut] of cases) {
    const got = splitMenuText(text);
    if (got.markup !== markup || got.letter !== letter || got.shortcut !== shortcut) {
        printerr(`${JSON.stringify(text)}: got ${JSON.stringify(got)}, ` +
            `wanted ${JSON.stringify({markup, letter, shortcut})}`);
        failed++;
    }
}
print(`menu-text-test: ${cases.length - failed} of ${cases.length} passed`);
if (failed > 0)
    imports.system.exit(1);
