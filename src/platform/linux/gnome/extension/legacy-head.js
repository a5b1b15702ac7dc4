// GNOME Shell 43 and 44: the extension as a script of the shell's own module system.
'use strict';

const {Clutter, Cogl, Gio, GjsPrivate, GLib, Meta, Shell, St} = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const PopupMenu = imports.ui.popupMenu;
// A rectangle on the stage, as the stage's calls take it.
const StageRectangle = imports.gi.cairo.RectangleInt;

