/*
 * Builds a rule tree over a small point layer, prepares the label provider made from it, registers
 * the layer's features and reads the labels back. Each settings object has its own text colour, so
 * the colour of a label tells which rule made it. The context gets the layer's field definitions
 * before prepare is called, and prepare comes before the first feature is registered.
 */
#include "KaRenderTestLayers.h"

#include "KaAbsLabelProvider.h"
#include "KaCore.h"
#include "KaFeatureIterator.h"
#include "KaMapSettings.h"
#include "KaRenderContext.h"
#include "KaRuleBasedLabeling.h"
#include "KaSpatialReference.h"

#include <QTest>

using namespace katest;

namespace
{
// The object is allocated here and handed to a KaRuleLabel; the test never deletes it itself.
KaLabelSettings* settingsIn(const QColor& color)
{
    auto* settings = new KaLabelSettings;
    settings->setFieldNameOrExpr(QStringLiteral("name"));
    settings->format().setColor(color);
    return settings;
}
}

// Which rule of a rule-based labeling labels which feature.
class TestLabelRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KaCore::initialize(); }

    void featuresTakeTheRulesTheyPass()
    {
        // Features f0..f5 with n = 0..5.
        auto layer = memoryLayer(QStringLiteral("Point"));
        QList<KaGeometry*> points;
        for (int i = 0; i < 6; ++i)
            points << new KaPoint(10 + 10 * i, 10);
        addGeometries(layer.get(), points);

        // Without settings the root makes no label and just holds the three rules.
        auto* root = new KaRuleLabel(nullptr);
        // A text compared with a number compares as a number.
        auto* one = new KaRuleLabel(settingsIn(Qt::red), 0, 0, QStringLiteral("\"n\" = '1'"));
        // Null settings turn this rule into a filter for its child, so a green label needs n >= 3
        // and n < 5.
        auto* big = new KaRuleLabel(nullptr, 0, 0, QStringLiteral("\"n\" >= 3"));
        big->appendChild(new KaRuleLabel(settingsIn(Qt::green), 0, 0, QStringLiteral("\"n\" < 5")));
        // The final true marks the else rule: it has no filter and takes what its siblings leave.
        auto* others = new KaRuleLabel(settingsIn(Qt::blue), 0, 0, QString(), QString(), true);
        root->appendChild(one);
        root->appendChild(big);
        root->appendChild(others);
        KaRuleBasedLabeling labeling(root);
        std::unique_ptr<KaAbsLabelProvider> provider(labeling.provider(layer.get()));
        QVERIFY(provider);

        KaMapSettings settings;
        std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(3857));
        settings.setDestinationSrs(srs.get());
        settings.setOutputSize(QSize(100, 100));
        // The points run from x = 10 to x = 60, so all six lie inside the extent.
        settings.setExtent(KaRectangle(0, 0, 100, 100));
        KaRenderContext context = KaRenderContext::fromMapSettings(settings);
        context.expressionContext().setFeatureDefn(layer->featureDefn());
        QSet<QString> names;
        QVERIFY(provider->prepare(context, names));
        QVERIFY(names.contains(QStringLiteral("name")));

        KaFeatureIterator it = layer->features();
        KaFeature f;
        while (it.next(f))
            provider->registerFeature(f, context);
        QMap<QString, QColor> colorOf;
        for (const KaLabelFeature& label : provider->labelFeatures())
            colorOf.insert(label.text, label.settings.format().color());
        // f1 by the first rule, f3 and f4 by the child of the second, f0 and
        // f2 by the else rule; f5 passes the second rule but not its child,
        // which keeps the else rule away.
        QCOMPARE(colorOf.value(QStringLiteral("f1")), QColor(Qt::red));
        QCOMPARE(colorOf.value(QStringLiteral("f3")), QColor(Qt::green));
        QCOMPARE(colorOf.value(QStringLiteral("f4")), QColor(Qt::green));
        QCOMPARE(colorOf.value(QStringLiteral("f0")), QColor(Qt::blue));
        QCOMPARE(colorOf.value(QStringLiteral("f2")), QColor(Qt::blue));
        QVERIFY(!colorOf.contains(QStringLiteral("f5")));
        // The map keeps one colour per text and would hide a doubled label, so the list is counted
        // too: one red, two green, two blue.
        QCOMPARE(provider->labelFeatures().size(), 5);
    }
};

QTEST_MAIN(TestLabelRules)
#include "tst_label_rules.moc"
