#!/usr/bin/python3
"""A small window at the right edge of the screen that offers the given files as a drag of
text/uri-list, as a file manager does. Prints "drag source shown" once it is shown.

    drag-source.py X Y FILE...
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

x, y, files = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
uris = [GLib.filename_to_uri(f, None) for f in files]

win = Gtk.Window(title="drag-source")
win.set_decorated(False)
win.set_default_size(90, 90)
win.move(x, y)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag"))
win.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                    Gdk.DragAction.COPY)
box.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))
win.connect("destroy", Gtk.main_quit)
win.show_all()
GLib.timeout_add(300, lambda: print("drag source shown", flush=True) and False)
Gtk.main()
