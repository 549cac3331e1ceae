#!/usr/bin/env python3
"""The English screen reads as English: texts whose source is an internal
name or a misspelling (the sources keep them as the program's documents give
them) have their proper English in the English translations, and no English
source that looks like an identifier ("TempLayer", "KaLayer", "layerItem",
"MixedLayer_Point") or holds a doubled blank is left to show as it stands."""

import os
import re
import sys
import xml.etree.ElementTree as ET

FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "translations")

# (file, context, source): the English a user reads.
PROPER = {
    ("widgets_en_US.ts", "KaMapVectorItemProvider", "KaLayer"): ["My Layers"],
    ("widgets_en_US.ts", "KaMapTempItemProvider", "TempLayer"): ["Temporary Layers"],
    ("app_en_US.ts", "KaMapAppWindow", "TreeView"): ["Layer Tree"],
    ("widgets_en_US.ts", "KaMapTreeWidget", "select layerItem file"): ["Select Layer Files"],
    ("widgets_en_US.ts", "KaFieldDefnEditDialog", "Cancle"): ["Cancel"],
    ("widgets_en_US.ts", "KaMapCreateFolderOrLayer", "ok"): ["OK"],
    ("widgets_en_US.ts", "KaMapCreateFolderOrLayer", "cancel"): ["Cancel"],
    ("widgets_en_US.ts", "KaFileFormRows", "cancel"): ["Cancel"],
    ("widgets_en_US.ts", "KaLabelAppliedToCommand", "Lable Applied To"): ["Label Applied To"],
    # One field or several: the count chooses the form.
    ("widgets_en_US.ts", "KaMapTreeWidget", "有%1个字段不匹配，是否继续？"):
        ["%1 field does not match. Continue?", "%1 fields do not match. Continue?"],
    ("core_en_US.ts", "KaMapManager", "天地图"): ["Tian Di Tu"],
    ("app_en_US.ts", "KaMapAppWindow", "&Helps"): ["&Help"],
    ("app_en_US.ts", "KaMapAppWindow", "Screen Exten"): ["Screen Extent"],
    ("app_en_US.ts", "KaMapTrayIcon", "Exit(&X))"): ["Exit(&X)"],
    ("app_en_US.ts", "KaMapAppWindow", "zoom to select features"): ["Zoom to Selected Features"],
    ("app_en_US.ts", "KaMapAppWindow", "Temp Layer Extent"): ["Temporary Layer Extent"],
    # The first layer's name, stored as shown: in the user's language, as the
    # names the create dialog proposes are.
    ("app_en_US.ts", "KaMapAppWindow", "New MixedLayer"): ["New Mixed Layer"],
    # Gallery captions, without the trailing blank of their source.
    ("app_en_US.ts", "KaMapAppWindow", "Imported Extent "): ["Imported Extent"],
    ("app_en_US.ts", "KaMapAppWindow", "Administrative Division Extent "): ["Administrative Division Extent"],
}

IDENTIFIER = re.compile(r"^Ka[A-Z]\w*$|[a-z]{2,}[A-Z]|\w_\w|  ")
# Shown as they stand, each for its reason.
KEPT = {
    ("app_en_US.ts", "CSplashScreen", "KaSplashScreen"),  # the splash window's title, never shown
    ("core_en_US.ts", "KQRCodeMessageBoxClass", "TextLabel"),  # replaced before the box shows
    ("core_en_US.ts", "KaDockManager", "centralWindow"),  # the central area's menu entry, named elsewhere
}


def messages():
    found = {}
    for name in sorted(os.listdir(FOLDER)):
        if not name.endswith("_en_US.ts"):
            continue
        for context in ET.parse(os.path.join(FOLDER, name)).getroot().iter("context"):
            for message in context.iter("message"):
                translation = message.find("translation")
                forms = [f.text or "" for f in translation.findall("numerusform")]
                texts = forms or [translation.text or ""]
                finished = translation.get("type", "") not in ("unfinished", "obsolete", "vanished")
                found[(name, context.findtext("name", ""), message.findtext("source", ""))] = (
                    texts if finished else None)
    return found


def main():
    found = messages()
    problems = []
    for key, wanted in PROPER.items():
        if key not in found:
            problems.append("%s: %s: %r is no longer in the sources" % key)
        elif found[key] != wanted:
            problems.append("%s: %s: %r reads %r, not %r" % (key + (found[key], wanted)))
    for key, texts in sorted(found.items()):
        source = key[2]
        if key in KEPT or re.search("[\u4e00-\u9fff]", source) or not IDENTIFIER.search(source):
            continue
        if texts is None or source in texts:
            problems.append("%s: %s: %r shows as it stands on the English screen" % key)
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
