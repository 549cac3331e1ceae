#!/usr/bin/env python3
"""Runs scripts/check-resources on small source trees: every picture the code
or a style sheet names must be listed by a resource file, under its prefix
and alias, and every listed file must exist."""

import os
import sys

from source_trees import run_tree_cases

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-resources")

QRC = ('<RCC>\n<qresource prefix="/map">\n<file>MapIcon/close.png</file>\n'
       '<file alias="icon/app.svg">style/icon/app.svg</file>\n</qresource>\n</RCC>\n')
LISTED = {"resources/core/core.qrc": QRC, "resources/core/MapIcon/close.png": "",
          "resources/core/style/icon/app.svg": ""}

# name: (files {path: text}, expected exit code, text the report must hold)
CASES = {
    "listed under prefix and alias": (dict(LISTED, **{
        "core/KaSwitch.cpp": 'QIcon(QStringLiteral(":/map/MapIcon/close.png"));\n',
        "resources/app/default.qss": "QPushButton { image: url(:/map/icon/app.svg); }\n",
        "app/KaPages.cpp": 'const QString icons = QStringLiteral(":/style/toolbar/");\n',
    }), 0, ""),
    "code names a missing picture": (dict(LISTED, **{
        "core/KaSwitch.cpp": '\n    close->setIcon(QIcon(":/map/MapIcon/maps_close.png"));\n',
    }), 1, "core/KaSwitch.cpp:2: :/map/MapIcon/maps_close.png is in no resource file"),
    "file's own name where an alias is given": (dict(LISTED, **{
        "core/KaSwitch.cpp": 'QIcon(":/map/style/icon/app.svg");\n',
    }), 1, ":/map/style/icon/app.svg is in no resource file"),
    "style sheet names a missing picture": (dict(LISTED, **{
        "resources/app/default.qss": "QPushButton#maps_close {\n    image: url(:/Scrollbar/arrow.png);\n}\n",
    }), 1, "resources/app/default.qss:2: :/Scrollbar/arrow.png is in no resource file"),
    "resource file lists a missing file": ({
        "resources/core/core.qrc": QRC, "resources/core/MapIcon/close.png": "",
    }, 1, "resources/core/core.qrc: lists style/icon/app.svg, which is missing"),
}


def main():
    return run_tree_cases(SCRIPT, CASES)


if __name__ == "__main__":
    sys.exit(main())
