#!/usr/bin/env python3
"""Runs scripts/check-layering on small source trees: it must refuse every
upward include and unknown module folder, and accept downward includes."""

import os
import sys

from source_trees import run_tree_cases

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layering")

# name: (files {path: text}, expected exit code, text the report must hold)
CASES = {
    "downward includes pass": ({
        "platform/kacore/base/KaCore.h": "",
        "platform/kacore/geometry/KaPoint.h": '#include "KaCore.h"\n',
        "platform/kacore/providers/ogr/KaInit.cpp": '#include "KaPoint.h"\n#include "KaCore.h"\n',
        "core/frame/KaLog.h": '#include "KaPoint.h"\n',
        "core/docking/KaMainWindow.cpp": '#include "KaLog.h"\n',
        "core/styles/KaStyle.h": '#include <KaLog.h>\n',
        "core/layerstore/KaStore.h": '#include "KaStyle.h"\n',
        "core/mapview/KaMapView.h": '#include "KaStore.h"\n',
        "core/tools/KaTool.cpp": '#include "KaMapView.h"\n#include "KaStyle.h"\n',
        "widgets/KaPanel.cpp": '#include "KaStyle.h"\n#include <QWidget>\n#include "ui_panel.h"\n',
        "widgets/inputs/KaSpinBox.h": '#include "KaStyle.h"\n',
        "widgets/attributes/KaTable.h": '#include "KaSpinBox.h"\n',
        "widgets/stylepanels/KaSymbolPannel.cpp": '#include "KaSpinBox.h"\n',
        "widgets/maptree/items/KaTreeItem.cpp": '#include "KaTable.h"\n#include "KaSymbolPannel.cpp"\n',
        "app/main.cpp": '#include "KaPanel.cpp"\n',
    }, 0, ""),
    "core includes widgets": ({
        "widgets/maptree/KaTreeWidget.h": "",
        "core/tree/KaTree.cpp": '#include "KaTreeWidget.h"\n',
    }, 1, 'core/tree/KaTree.cpp:1: core/tree includes "KaTreeWidget.h" of widgets'),
    "platform includes core": ({
        "core/frame/KaLog.h": "",
        "platform/kacore/base/KaCore.cpp": '\n#include "KaLog.h"\n',
    }, 1, "platform/kacore/base/KaCore.cpp:2:"),
    "KaCore module includes a later one": ({
        "platform/kacore/srs/KaSpatialReference.h": "",
        "platform/kacore/geometry/KaAbsGeometry.cpp": '#include "KaSpatialReference.h"\n',
    }, 1, "platform/kacore/geometry includes \"KaSpatialReference.h\" of platform/kacore/srs"),
    "foundation includes a provider": ({
        "platform/kacore/providers/memory/KaMemoryProvider.h": "",
        "platform/kacore/base/KaCore.cpp": '#include "KaMemoryProvider.h"\n',
    }, 1, "of platform/kacore/providers/memory"),
    "frame includes docking": ({
        "core/docking/KaMainWindow.h": "",
        "core/frame/app/KaApplication.cpp": '#include "KaMainWindow.h"\n',
    }, 1, "core/frame includes \"KaMainWindow.h\" of core/docking"),
    "core module includes a later one": ({
        "core/mapview/KaMapView.h": "",
        "core/layerstore/KaStore.cpp": '#include "KaMapView.h"\n',
    }, 1, 'core/layerstore includes "KaMapView.h" of core/mapview'),
    "core modules of one rank include each other": ({
        "core/docking/KaMainWindow.h": "",
        "core/styles/KaStyle.cpp": '#include "KaMainWindow.h"\n',
    }, 1, 'core/styles includes "KaMainWindow.h" of core/docking'),
    "widget module includes a later one": ({
        "widgets/maptree/items/KaTreeItemKinds.h": "",
        "widgets/stylepanels/KaStyleSupport.cpp": '#include "KaTreeItemKinds.h"\n',
    }, 1, 'widgets/stylepanels/KaStyleSupport.cpp:1: widgets/stylepanels includes "KaTreeItemKinds.h" of widgets/maptree'),
    "widget modules of one rank include each other": ({
        "widgets/stylepanels/KaGalleryDelegate.h": "",
        "widgets/attributes/pannels/KaTablePannels.cpp": '#include "KaGalleryDelegate.h"\n',
    }, 1, 'widgets/attributes includes "KaGalleryDelegate.h" of widgets/stylepanels'),
    "angle-bracket include of a higher layer": ({
        "widgets/maptree/KaTreeWidget.h": "",
        "core/tree/KaTree.cpp": '#include <QWidget>\n#include <maptree/KaTreeWidget.h>\n',
    }, 1, "core/tree/KaTree.cpp:2: core/tree includes <maptree/KaTreeWidget.h> of widgets"),
    "library includes one it does not link": ({
        "platform/ribbon/SARibbonBar.h": "",
        "platform/windowkit/KaWindowAgent.cpp": '#include "SARibbonBar.h"\n',
    }, 1, "of platform/ribbon"),
    "app includes launcher": ({
        "launcher/KaUpdateInstaller.h": "",
        "app/KalmoraMain.cpp": '#include "KaUpdateInstaller.h"\n',
    }, 1, "of launcher"),
    "unknown KaCore folder": ({
        "platform/kacore/gizmo/KaGizmo.h": "",
    }, 1, "unknown KaCore module folder platform/kacore/gizmo"),
    "unknown core folder": ({
        "core/gizmo/KaGizmo.h": "",
    }, 1, "unknown core module folder core/gizmo"),
    "unknown widget folder": ({
        "widgets/gizmo/KaGizmo.h": "",
    }, 1, "unknown widget module folder widgets/gizmo"),
    "private part outside a private folder": ({
        "core/tree/KaTree_p.h": "",
    }, 1, "private header core/tree/KaTree_p.h outside a private/ folder"),
    "test reaches into a private folder": ({
        "core/tree/private/KaTree_p.h": "",
        "core/tree/KaTree.cpp": '#include "KaTree_p.h"\n',
        "tests/core/tst_tree.cpp": '#include "private/KaTree_p.h"\n',
    }, 1, "tests/core/tst_tree.cpp:1: includes private/KaTree_p.h"),
    "program class befriends a test": ({
        "widgets/stylepanels/KaPannel.h": "class KaPannel\n{\n    friend class KaStylePanelsTestSeam;\n"
                                          "    friend class tst_stylepanels_model;\n};\n",
    }, 1, "widgets/stylepanels/KaPannel.h:4: befriends the test tst_stylepanels_model"),
    "test seam among the program's sources": ({
        "core/mapview/KaMapViewTestSeam.cpp": "",
    }, 1, "core/mapview/KaMapViewTestSeam.cpp: a test seam among the program's sources"),
    "seam befriended by the program, kept with the tests": ({
        "core/mapview/KaMapView.h": "class KaMapView\n{\n    friend class KaMapViewTestSeam;\n};\n",
        "tests/support/seams/KaMapViewTestSeam.cpp": '#include "KaMapView.h"\n',
    }, 0, ""),
    "header beside the includer wins": ({
        "core/frame/KaCommon.h": "",
        "core/docking/KaCommon.h": "",
        "core/frame/KaUser.cpp": '#include "KaCommon.h"\n',
    }, 0, ""),
}


def main():
    return run_tree_cases(SCRIPT, CASES)


if __name__ == "__main__":
    sys.exit(main())
