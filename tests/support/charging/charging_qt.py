#!/usr/bin/python3
# A charging program in Qt Widgets (Qt 5 through PyQt5, Qt 6 through
# PyQt6), laid out as counters' programs are: a tab widget whose pages hold
# group boxes with grids, a scroll area and a splitter, and an unwatched
# "查询" button below. Every press of a charge button writes the line
# "charged <caption> <amount of its own field>" to standard output (and to
# --log FILE). The layout is the one of charging_gtk.py.
#
#   charging_qt.py --qt 5|6 [--log FILE] [--at X,Y] [--title TITLE] [--busy-after-charge MS]
import argparse
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("--qt", choices=["5", "6"], default="6")
parser.add_argument("--log")
parser.add_argument("--at", default="0,0")
parser.add_argument("--title", default="收费程序")
# After each charge the program is busy for so many milliseconds, its event
# loop blocked, as a program that records the charge with its server is.
parser.add_argument("--busy-after-charge", type=int, default=0)
args = parser.parse_args()

if args.qt == "5":
    from PyQt5 import QtWidgets as W
else:
    from PyQt6 import QtWidgets as W

log = open(args.log, "a", encoding="utf-8") if args.log else None
last = None


def charged(caption, field):
    line = "charged %s %s" % (caption, field.text())
    print(line, flush=True)
    if log:
        log.write(line + "\n")
        log.flush()
    last.setText("最近收费：%s %s" % (caption, field.text()))
    if args.busy_after_charge:
        time.sleep(args.busy_after_charge / 1000)


def button(caption, field):
    b = W.QPushButton(caption)
    b.clicked.connect(lambda: charged(caption, field))
    return b


def group(title, field, captions):
    # 金额： [field] [button] ... in a grid, the field paired with the buttons.
    box = W.QGroupBox(title)
    grid = W.QGridLayout(box)
    grid.addWidget(W.QLabel("金额："), 0, 0)
    grid.addWidget(field, 0, 1)
    for i, c in enumerate(captions):
        grid.addWidget(button(c, field), 0, 2 + i)
    return box


app = W.QApplication([sys.argv[0]])
win = W.QWidget()
win.setWindowTitle(args.title)
outer = W.QVBoxLayout(win)
tabs = W.QTabWidget()
outer.addWidget(tabs)

# Page 1: two group boxes of the same make.
page1 = W.QWidget()
v1 = W.QVBoxLayout(page1)
a1, a2 = W.QLineEdit(), W.QLineEdit()
v1.addWidget(group("挂号", a1, ["挂号费"]))
v1.addWidget(group("处方", a2, ["药费"]))
tabs.addTab(page1, "门诊")

# Page 2: a scroll area holding a group box and a splitter; the splitter's
# buttons charge the group box's amount (not their siblings).
page2 = W.QWidget()
v2 = W.QVBoxLayout(page2)
scroll = W.QScrollArea()
scroll.setWidgetResizable(True)
inner = W.QWidget()
vi = W.QVBoxLayout(inner)
a3 = W.QLineEdit()
vi.addWidget(group("押金", a3, ["押金", "补卡费"]))
split = W.QSplitter()
split.addWidget(button("水电费", a3))
right = W.QFrame()
hr = W.QHBoxLayout(right)
hr.addWidget(button("打印费", a3))
split.addWidget(right)
vi.addWidget(split)
scroll.setWidget(inner)
v2.addWidget(scroll)
tabs.addTab(page2, "住院")

bottom = W.QHBoxLayout()
query = W.QPushButton("查询")
query.clicked.connect(lambda: print("query", flush=True))
bottom.addWidget(query)
last = W.QLabel("最近收费：")
bottom.addWidget(last)
outer.addLayout(bottom)

x, y = (int(v) for v in args.at.split(","))
win.move(x, y)
win.show()
sys.exit(app.exec() if args.qt == "6" else app.exec_())
