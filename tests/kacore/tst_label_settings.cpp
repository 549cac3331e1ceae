/*
 * Checks label settings as values and the code that consumes them: the preview pixmap, the scaling
 * of text size, and the simple and rule-based labelings that hold them. A recurring question is
 * independence, so the tests change one copy and then read the other. The size test relies on the
 * context keeping the resolution set in its middle, so its steps cannot be reordered.
 */
#include "KaLabelSettings.h"
#include "KaRenderContext.h"
#include "KaRuleBasedLabeling.h"
#include "KaTextRenderer.h"
#include "KaVectorLayerSimpleLabeling.h"

#include <QTest>

class TestLabelSettings : public QObject
{
    Q_OBJECT

private slots:
    void copiesAreIndependent();
    void previewShowsTextAndHalo();
    void textSizeFollowsUnit();
    void simpleLabelingOwnsCopy();
    void ruleBasedSettings();
};

void TestLabelSettings::copiesAreIndependent()
{
    KaLabelSettings settings;
    QCOMPARE(settings.placement(), KaLabeling::OverPoint);
    QCOMPARE(settings.quadOffset(), KaLabeling::QuadrantOver);
    QCOMPARE(settings.lineSettings().placementFlags(), KaLabeling::AboveLine | KaLabeling::MapOrientation);
    QCOMPARE(int(settings.format().sizeUnit()), 5);

    KaLabelSettings copy = settings;
    QVERIFY(copy == settings);
    // The edits reach a plain member, the nested text format and the nested line settings, so a
    // copy that shared a nested part would show up in the original.
    copy.setPlacement(KaLabeling::Line);
    copy.format().setColor(Qt::red);
    copy.lineSettings().setPlacementFlags(KaLabeling::OnLine);
    QCOMPARE(settings.placement(), KaLabeling::OverPoint);
    QCOMPARE(settings.format().color(), QColor(Qt::black));
    QCOMPARE(settings.lineSettings().placementFlags(), KaLabeling::AboveLine | KaLabeling::MapOrientation);
    QVERIFY(copy != settings);
    // Both accessors lead to the same object, so a change made through one is seen through the
    // other.
    QVERIFY(&copy.format() == &copy.textFormat());
}

void TestLabelSettings::previewShowsTextAndHalo()
{
    KaLabelSettings settings;
    KaTextFormat& format = settings.format();
    format.setColor(QColor(255, 0, 0));
    format.setSize(30);
    format.buffer().setEnabled(true);
    format.buffer().setColor(QColor(0, 0, 255));
    format.buffer().setSize(3);
    QFont font;
    font.setBold(true);
    format.setFont(font);

    // An empty size gives a null pixmap instead of a failure.
    QVERIFY(KaLabelSettings::labelSettingsPreviewPixmap(settings, QSize(), QStringLiteral("Ab"), 2).isNull());
    const QImage image =
        KaLabelSettings::labelSettingsPreviewPixmap(settings, QSize(120, 60), QStringLiteral("HHH"), 2).toImage();
    QCOMPARE(image.size(), QSize(120, 60));
    int red = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The thresholds count nearly opaque, nearly pure pixels; blended edge pixels between
            // text and halo fall in neither group.
            if (qAlpha(pixel) > 200 && qRed(pixel) > 200 && qBlue(pixel) < 50)
                ++red;
            if (qAlpha(pixel) > 200 && qBlue(pixel) > 200 && qRed(pixel) < 50)
                ++blue;
        }
    }
    QVERIFY2(red > 20, qPrintable(QString::number(red)));
    QVERIFY2(blue > 20, qPrintable(QString::number(blue)));
    // The corner stays transparent, so the preview paints no background there.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

void TestLabelSettings::textSizeFollowsUnit()
{
    KaRenderContext context;
    KaTextFormat format;
    format.setSize(30);
    format.setSizeUnit(KaUnitTypes::RenderPoints);
    // Points scale with the resolution: 30 points at the initial 96 dpi are 30 * 96 / 72 = 40
    // pixels.
    QCOMPARE(KaTextRenderer::scaledFont(context, format).pixelSize(), 40);
    format.setSizeUnit(KaUnitTypes::RenderPixels);
    QCOMPARE(KaTextRenderer::scaledFont(context, format).pixelSize(), 30);
    context.setOutputDpi(192);
    // Pixels count at 96 dpi, so 192 dpi doubles them and the factor halves them again: 30 * 2 *
    // 0.5 = 30.
    QCOMPARE(KaTextRenderer::scaledFont(context, format, 0.5).pixelSize(), 30);
    QVERIFY(KaTextRenderer::fontMetrics(context, format).height()
            > KaTextRenderer::fontMetrics(context, format, 0.5).height());
}

void TestLabelSettings::simpleLabelingOwnsCopy()
{
    KaLabelSettings settings;
    settings.setFieldNameOrExpr(QStringLiteral("name"));
    KaVectorLayerSimpleLabeling labeling(settings);
    settings.setFieldNameOrExpr(QStringLiteral("other"));
    QCOMPARE(labeling.settings().fieldNameOrExpr(), QStringLiteral("name"));
    std::unique_ptr<KaAbsVectorLayerLabeling> copy(labeling.clone());
    auto* replacement = new KaLabelSettings;
    replacement->setDistance(4);
    // A simple labeling has a single settings object, so the key given here has no effect.
    copy->setSettings(replacement, QStringLiteral("ignored"));
    QCOMPARE(copy->settings().distance(), 4.0);
    QCOMPARE(labeling.settings().distance(), 0.0);
    QCOMPARE(copy->type(), QStringLiteral("simple"));
}

void TestLabelSettings::ruleBasedSettings()
{
    auto* root = new KaRuleLabel(nullptr);
    auto* first = new KaLabelSettings;
    first->setFieldNameOrExpr(QStringLiteral("a"));
    auto* second = new KaLabelSettings;
    second->setFieldNameOrExpr(QStringLiteral("b"));
    auto* group = new KaRuleLabel(nullptr);
    // The two numbers bound the scale denominator: 500 lies between 100 and 10000, while 50 and
    // 20000 fall outside.
    auto* ruleA = new KaRuleLabel(first, 10000, 100, QStringLiteral("\"ka_label\"='4'"));
    auto* ruleB = new KaRuleLabel(second);
    ruleB->setKey(QStringLiteral("b-key"));
    group->appendChild(ruleA);
    root->appendChild(group);
    root->appendChild(ruleB);
    KaRuleBasedLabeling labeling(root);

    // Without a key the search passes the root and the group, which have no settings, and ends at
    // ruleA inside the group.
    QCOMPARE(labeling.settings().fieldNameOrExpr(), QStringLiteral("a"));
    QCOMPARE(labeling.settings(QStringLiteral("b-key")).fieldNameOrExpr(), QStringLiteral("b"));
    // An unknown key gives settings with an empty expression, not an error.
    QCOMPARE(labeling.settings(QStringLiteral("missing")).fieldNameOrExpr(), QString());
    QVERIFY(ruleA->isScaleOK(500));
    QVERIFY(!ruleA->isScaleOK(50));
    QVERIFY(!ruleA->isScaleOK(20000));
    // No key was set on ruleA, yet the key it reports leads back to the same object.
    QCOMPARE(root->findRuleByKey(ruleA->ruleKey()), ruleA);

    std::unique_ptr<KaAbsVectorLayerLabeling> copy(labeling.clone());
    auto* replacement = new KaLabelSettings;
    replacement->setFieldNameOrExpr(QStringLiteral("c"));
    // The clone keeps the rule keys, so the rule can be found in it, and replacing its settings
    // leaves the source tree alone.
    copy->setSettings(replacement, QStringLiteral("b-key"));
    QCOMPARE(copy->settings(QStringLiteral("b-key")).fieldNameOrExpr(), QStringLiteral("c"));
    QCOMPARE(labeling.settings(QStringLiteral("b-key")).fieldNameOrExpr(), QStringLiteral("b"));
}

// Pixmaps and fonts need a GUI application object, which this macro creates.
QTEST_MAIN(TestLabelSettings)
#include "tst_label_settings.moc"
