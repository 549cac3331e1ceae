#include "KaMapSourceUrl.h"

#include <QRegularExpression>

namespace
{
// Compiled once when the module loads. Inside the last bracket expression
// "\\" is a backslash and "0-\\" a range, as the pattern has always read.
const QRegularExpression
    kUrlPattern(QStringLiteral("^(http|https):\\/\\/((([\\w\\-]+)|([\\w]*\\{[\\w\\-]+\\}[\\w]*))\\.)+[\\w\\-]+"
                               "(\\/[\\w\\\\u4e00-\\\\u9fa5\\-\\.\\/?\\@\\%\\!\\&=\\+\\~\\:\\#\\;\\,]*)?"));
}

namespace KaMapSourceUrl
{
bool isValid(const QString& text)
{
    return !text.isEmpty() && kUrlPattern.match(text).hasMatch();
}
}
