#!/usr/bin/env python3
"""Runs scripts/check-names on small source trees: it must refuse every kind
compared with a number, and accept the enumeration's names, counts and
indexes, comments and strings."""

import os
import sys

from source_trees import run_tree_cases

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-names")

# name: (files {path: text}, expected exit code, text the report must hold)
CASES = {
    "named kinds, counts and indexes pass": ({
        "core/layerstore/KaStore.cpp":
            "bool a(KaLayer* layer) { return KaWkbTypes::isMixed(layer->wkbType()); }\n"
            "bool b(KaWkbTypes::Type layer) { return layer == KaWkbTypes::Point; }\n"
            "int c(const KaFieldDefn& field) {\n"
            "    switch (field.type()) {\n"
            "    case KaFieldInteger:\n"
            "    case KaFieldInteger64:\n"
            "        return 1;\n"
            "    default:\n"
            "        return 0;\n"
            "    }\n"
            "}\n"
            "bool d(int count, int row) { return count == 3 && row != 0; }\n"
            "bool e(const char* wkb) { return wkb[0] == 1; }\n",
        "widgets/KaPanel.cpp":
            "// A mixed layer is 7 in the store: type == 7 is what the file says.\n"
            "const char* sql = \"SELECT 1 FROM feature WHERE type != 0 AND type != 100;\";\n"
            "/* case 1: layer == 4 */\n"
            "QString f(int typeCount) { return typeCount == 2 ? sql : QString(); }\n",
    }, 0, ""),
    "geometry kind cast and compared": ({
        "widgets/KaPanel.cpp": "bool mixed(KaVectorLayer* layer) { return int(layer->wkbType()) == 7; }\n",
    }, 1, "widgets/KaPanel.cpp:1: kind cast to int: int(layer->wkbType())"),
    "kind call compared with a number": ({
        "app/KaWindow.cpp": "\nbool a(KaVectorLayer* layer) { return layer->dataProvider()->wkbType() != 3; }\n",
    }, 1, "app/KaWindow.cpp:2: kind compared with a number: layer->dataProvider()->wkbType() != 3"),
    "stored layer kind compared with a number": ({
        "core/layerstore/KaStore.cpp": "bool a(int layer) { return layer == 7; }\n",
    }, 1, "kind compared with a number: layer == 7"),
    "number on the left": ({
        "core/styles/KaStyle.cpp": "bool a(int type) { return 4 == type; }\n",
    }, 1, "kind compared with a number: 4 == type"),
    "member kind compared with a number": ({
        "core/layerstore/KaSchema.cpp": "bool a(const Properties& p) { return p.layerType == 7; }\n",
    }, 1, "kind compared with a number: p.layerType == 7"),
    "list of field types read by index": ({
        "widgets/attributes/KaModel.cpp": "bool a(int column) { return d->fieldTypes.value(column - 2) == 3; }\n",
    }, 1, "kind compared with a number: d->fieldTypes.value(column - 2) == 3"),
    "anchor compared with a number": ({
        "platform/kacore/symbology/KaMarker.cpp": "void a() { if (m_horizontalAnchor == 2) dx = 0; }\n",
    }, 1, "kind compared with a number: m_horizontalAnchor == 2"),
    "symbol layer kind cast": ({
        "widgets/stylepanels/KaPresets.cpp": "bool a(L* layer) { return static_cast<int>(layer->layerType()) != 2; }\n",
    }, 1, "kind cast to int: static_cast<int>(layer->layerType())"),
    "numbered case in a switch on a field type": ({
        "widgets/attributes/KaDelegate.cpp":
            "QWidget* a(const KaFieldDefn& field) {\n"
            "    switch (field.type()) {\n"
            "    case 1:\n"
            "    case 11:\n"
            "        return nullptr;\n"
            "    }\n"
            "}\n",
    }, 1, "widgets/attributes/KaDelegate.cpp:4: numbered case 11 in a switch on the kind field.type()"),
    "numbered case in a switch on a cast kind": ({
        "core/layerstore/KaSchema.cpp":
            "bool a(int layerType) {\n"
            "    switch (static_cast<quint32>(layerType)) {\n"
            "    case 0x80000001u:\n"
            "        return true;\n"
            "    }\n"
            "}\n",
    }, 1, "KaSchema.cpp:3: numbered case 0x80000001u in a switch on the kind static_cast<quint32>(layerType)"),
    "numbered cases of a switch on a count inside a kind switch pass": ({
        "core/tools/KaTool.cpp":
            "int a(KaWkbTypes::Type type, int count) {\n"
            "    switch (type) {\n"
            "    case KaWkbTypes::Point:\n"
            "        switch (count) {\n"
            "        case 1:\n"
            "            return 1;\n"
            "        }\n"
            "        return 0;\n"
            "    default:\n"
            "        return 2;\n"
            "    }\n"
            "}\n",
    }, 0, ""),
}


def main():
    return run_tree_cases(SCRIPT, CASES)


if __name__ == "__main__":
    sys.exit(main())
