#!/usr/bin/python3
# A charging program in GTK (3 or 4, through PyGObject), laid out as
# counters' programs are: a notebook whose pages hold frames with grids, a
# scrolled window and a paned, and an unwatched "查询" button below. Every
# press of a charge button writes the line "charged <caption> <amount of its
# own field>" to standard output (and to --log FILE). The layout is the one
# of charging_qt.py.
#
#   charging_gtk.py --gtk 3|4 [--log FILE] [--at X,Y] [--title TITLE] [--busy-after-charge MS]
import argparse
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("--gtk", choices=["3", "4"], default="3")
parser.add_argument("--log")
parser.add_argument("--at", default="0,0")
parser.add_argument("--title", default="收费程序")
# After each charge the program is busy for so many milliseconds, its event
# loop blocked, as a program that records the charge with its server is.
parser.add_argument("--busy-after-charge", type=int, default=0)
args = parser.parse_args()

import gi

gi.require_version("Gtk", args.gtk + ".0")
from gi.repository import GLib, Gtk  # noqa: E402

GTK4 = args.gtk == "4"
log = open(args.log, "a", encoding="utf-8") if args.log else None
last = None


def add(box, child):
    if GTK4:
        box.append(child)
    else:
        box.pack_start(child, False, False, 0)


def put(container, child):
    if GTK4:
        container.set_child(child)
    else:
        container.add(child)


def charged(caption, field):
    line = "charged %s %s" % (caption, field.get_text())
    print(line, flush=True)
    if log:
        log.write(line + "\n")
        log.flush()
    last.set_text("最近收费：%s %s" % (caption, field.get_text()))
    if args.busy_after_charge:
        time.sleep(args.busy_after_charge / 1000)


def button(caption, field):
    b = Gtk.Button(label=caption)
    b.connect("clicked", lambda _b: charged(caption, field))
    return b


def group(title, field, captions):
    # 金额： [field] [button] ... in a grid, the field paired with the buttons.
    frame = Gtk.Frame(label=title)
    grid = Gtk.Grid(column_spacing=6)
    grid.attach(Gtk.Label(label="金额："), 0, 0, 1, 1)
    field.set_width_chars(10)
    grid.attach(field, 1, 0, 1, 1)
    for i, c in enumerate(captions):
        grid.attach(button(c, field), 2 + i, 0, 1, 1)
    put(frame, grid)
    return frame


def vbox():
    return Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)


win = Gtk.Window(title=args.title)
outer = vbox()
put(win, outer)
tabs = Gtk.Notebook()
add(outer, tabs)

# Page 1: two frames of the same make.
page1 = vbox()
a1, a2 = Gtk.Entry(), Gtk.Entry()
add(page1, group("挂号", a1, ["挂号费"]))
add(page1, group("处方", a2, ["药费"]))
tabs.append_page(page1, Gtk.Label(label="门诊"))

# Page 2: a scrolled window holding a frame and a paned; the paned's
# buttons charge the frame's amount (not their siblings).
scroll = Gtk.ScrolledWindow()
scroll.set_policy(Gtk.PolicyType.NEVER, Gtk.PolicyType.AUTOMATIC)
scroll.set_min_content_height(160)
inner = vbox()
a3 = Gtk.Entry()
add(inner, group("押金", a3, ["押金", "补卡费"]))
paned = Gtk.Paned(orientation=Gtk.Orientation.HORIZONTAL)
right = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL)
add(right, button("打印费", a3))
if GTK4:
    paned.set_start_child(button("水电费", a3))
    paned.set_end_child(right)
else:
    paned.pack1(button("水电费", a3), True, False)
    paned.pack2(right, True, False)
add(inner, paned)
put(scroll, inner)
tabs.append_page(scroll, Gtk.Label(label="住院"))

bottom = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=6)
query = Gtk.Button(label="查询")
query.connect("clicked", lambda _b: print("query", flush=True))
add(bottom, query)
last = Gtk.Label(label="最近收费：")
add(bottom, last)
add(outer, bottom)

x, y = (int(v) for v in args.at.split(","))
if GTK4:
    # GTK 4 does not place its windows; the test's window manager-less
    # server puts it at 0,0 and the caller moves it with xdotool if needed.
    loop = GLib.MainLoop()
    win.connect("close-request", lambda _w: (loop.quit(), False)[1])
    win.present()
    loop.run()
else:
    win.move(x, y)
    win.connect("destroy", lambda _w: Gtk.main_quit())
    win.show_all()
    Gtk.main()
