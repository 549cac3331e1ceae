#!/usr/bin/env python3
"""Runs scripts/translations --check on small source trees: it must refuse a
shown text without translation, a lost argument or mnemonic, a stale entry,
a tr() of unknown context, a translate() lupdate cannot read and a Chinese
literal shown untranslated, and accept a complete translation."""

import os
import subprocess
import sys
import tempfile

from source_trees import write_tree

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "translations")

SOURCE = """#include <QObject>
class KaThing : public QObject
{
    Q_OBJECT
public:
    void show() { tr("&Open"); tr("%1 features").arg(3); }
};
"""


def ts(*messages, language="zh_CN"):
    body = "".join("<message><source>%s</source>%s</message>" % (s, t) for s, t in messages)
    return ('<?xml version="1.0" encoding="utf-8"?><!DOCTYPE TS><TS version="2.1" language="%s">'
            "<context><name>KaThing</name>%s</context></TS>" % (language, body))


# Mostly English, one text written in Chinese.
MIXED = SOURCE.replace('tr("&Open");', 'tr("&Open"); tr("提示");')
UNFINISHED = '<translation type="unfinished"></translation>'

DONE = "<translation>打开(&amp;O)</translation>"
COUNT = "<translation>%1 个要素</translation>"

# name: (files {path: text}, expected exit code, text the report must hold)
CASES = {
    "complete translation passes": ({
        "app/KaThing.cpp": SOURCE,
        "translations/app_zh_CN.ts": ts(("&amp;Open", DONE), ("%1 features", COUNT)),
    }, 0, "translations: complete"),
    "text missing from the .ts": ({
        "app/KaThing.cpp": SOURCE,
        "translations/app_zh_CN.ts": ts(("&amp;Open", DONE)),
    }, 1, 'app_zh_CN.ts: KaThing: "%1 features" has no translation'),
    "unfinished translation": ({
        "app/KaThing.cpp": SOURCE,
        "translations/app_zh_CN.ts": ts(("&amp;Open", DONE), ("%1 features", '<translation type="unfinished">%1 个要素</translation>')),
    }, 1, '"%1 features" has no translation'),
    "argument lost": ({
        "app/KaThing.cpp": SOURCE,
        "translations/app_zh_CN.ts": ts(("&amp;Open", DONE), ("%1 features", "<translation>要素</translation>")),
    }, 1, '"%1 features" lost or added an argument'),
    "mnemonic lost": ({
        "app/KaThing.cpp": SOURCE,
        "translations/app_zh_CN.ts": ts(("&amp;Open", "<translation>打开</translation>"), ("%1 features", COUNT)),
    }, 1, '"&Open" lost its keyboard mnemonic'),
    "entry no source uses": ({
        "app/KaThing.cpp": SOURCE,
        "translations/app_zh_CN.ts": ts(("&amp;Open", DONE), ("%1 features", COUNT), ("Close", "<translation>关闭</translation>")),
    }, 1, '"Close" is used by no source'),
    "English file: only the Chinese texts need translating": ({
        "app/KaThing.cpp": MIXED,
        "translations/app_en_US.ts": ts(("&amp;Open", UNFINISHED), ("提示", "<translation>Notice</translation>"),
                                        ("%1 features", UNFINISHED), language="en_US"),
    }, 0, "translations: complete"),
    "English file: a Chinese text left untranslated": ({
        "app/KaThing.cpp": MIXED,
        "translations/app_en_US.ts": ts(("&amp;Open", UNFINISHED), ("提示", UNFINISHED), ("%1 features", UNFINISHED),
                                        language="en_US"),
    }, 1, 'app_en_US.ts: KaThing: "提示" has no translation'),
    "tr of a class that does not declare it": ({
        "app/KaThing.cpp": SOURCE,
        "app/KaCommand.cpp": "class KaCommand : public KaBase\n{\n};\nvoid KaCommand::run() { tr(\"&Open\"); }\n",
        "translations/app_zh_CN.ts": ts(("&amp;Open", DONE), ("%1 features", COUNT)),
    }, 1, "lacks Q_OBJECT"),
    "translate of a context held in a variable": ({
        "app/KaThing.cpp": SOURCE,
        "app/KaParts.cpp": "#include <QCoreApplication>\nQString text(const char* context)\n"
                           "{\n    return QCoreApplication::translate(context, \"Ok\");\n}\n",
        "translations/app_zh_CN.ts": ts(("&amp;Open", DONE), ("%1 features", COUNT)),
    }, 1, "app/KaParts.cpp:4: translate() of a context or text in a variable"),
    "translate of a text held in a variable": ({
        "app/KaThing.cpp": SOURCE,
        "app/KaParts.cpp": "#include <QCoreApplication>\nQString text(const char* source)\n"
                           "{\n    return QCoreApplication::translate(\"KaThing\", source);\n}\n",
        "translations/app_zh_CN.ts": ts(("&amp;Open", DONE), ("%1 features", COUNT)),
    }, 1, "app/KaParts.cpp:4: translate() of a context or text in a variable"),
    "translate of literals or marked texts passes": ({
        "app/KaThing.cpp": SOURCE + 'QString ok() { return QCoreApplication::translate("KaThing", "Ok"); }\n'
                                    'const char* kOk = QT_TRANSLATE_NOOP("KaThing", "Ok");\n'
                                    'QString marked() { return QCoreApplication::translate("KaThing", kOk); }\n',
        "translations/app_zh_CN.ts": ts(("&amp;Open", DONE), ("%1 features", COUNT), ("Ok", "<translation>确定</translation>")),
    }, 0, "translations: complete"),
    "Chinese literal outside tr and log calls": ({
        "app/KaThing.cpp": SOURCE,
        "app/KaScale.cpp": '#include <QString>\nQString scale(int n)\n{\n    return QStringLiteral("1比%1").arg(n);\n}\n',
        "translations/app_zh_CN.ts": ts(("&amp;Open", DONE), ("%1 features", COUNT)),
    }, 1, 'app/KaScale.cpp:4: Chinese text "1比%1" neither translated nor marked'),
    "Chinese literals in log calls, marked or translated pass": ({
        "app/KaThing.cpp": SOURCE,
        "app/KaScale.cpp": '#include <QDebug>\n'
                           '// A comment may say "比例" freely.\n'
                           'void log(int n) { qDebug() << "比例" << n; KaLogWarn() << QStringLiteral("失败%1").arg(n); }\n'
                           'void logWrapped(int n)\n{\n    qWarning().noquote()\n        << QStringLiteral("图层%1")\n'
                           '               .arg(n);\n}\n'
                           'const char* kFont = "等线"; // not shown: font family name\n'
                           '// not shown: matches Chinese input\n'
                           'const char* kEast = "东经";\n'
                           'const char* kWest = R"(西"经)";\n'
                           'QString east() { return QCoreApplication::translate("KaScale", "东南"); }\n',
        "translations/app_zh_CN.ts": ts(("&amp;Open", DONE), ("%1 features", COUNT)).replace(
            "</TS>", "<context><name>KaScale</name><message><source>东南</source>"
                     "<translation>东南</translation></message></context></TS>"),
    }, 0, "translations: complete"),
    "a marker covers its paragraph only": ({
        "app/KaThing.cpp": SOURCE,
        "app/KaScale.cpp": '// not shown: matches Chinese input\nconst char* kEast = "东经";\n\nconst char* kTitle = "提示";\n',
        "translations/app_zh_CN.ts": ts(("&amp;Open", DONE), ("%1 features", COUNT)),
    }, 1, 'app/KaScale.cpp:4: Chinese text "提示"'),
}


def snapshot(root):
    folder = os.path.join(root, "translations")
    return {name: open(os.path.join(folder, name), encoding="utf-8").read() for name in sorted(os.listdir(folder))}


def main():
    failures = 0
    for name, (files, code, expected) in CASES.items():
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, files)
            before = snapshot(root)
            result = subprocess.run([sys.executable, SCRIPT, "--check", root], capture_output=True, text=True)
            after = snapshot(root)
            output = result.stdout + result.stderr
            if result.returncode != code or expected not in output or before != after:
                failures += 1
                print("FAIL %s: exit %d (wanted %d), wanted %r, .ts %s\n%s"
                      % (name, result.returncode, code, expected, "unchanged" if before == after else "changed", output))
            else:
                print("PASS %s" % name)
    print("%d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
