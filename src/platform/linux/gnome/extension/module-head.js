// GNOME Shell 45 and later: the extension as an ES module.
import Clutter from 'gi://Clutter';
import Cogl from 'gi://Cogl';
import Gio from 'gi://Gio';
// NOTE: after Gio: GJS sets up its Gio overrides as GjsPrivate loads, and they need Gio.
import GjsPrivate from 'gi://GjsPrivate';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Mtk from 'gi://Mtk';
import Shell from 'gi://Shell';
import St from 'gi://St';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as PanelMenu from 'resource:///org/gnome/shell/ui/panelMenu.js';
import * as PopupMenu from 'resource:///org/gnome/shell/ui/popupMenu.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

// A rectangle on the stage, as the stage's calls take it.
const StageRectangle = Mtk.Rectangle;

