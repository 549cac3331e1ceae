#pragma once

#include "KaCoreGlobal.h"

#include <QByteArray>
#include <QString>

#include <exception>

// The one exception of the library: thrown by the point and rectangle
// transforms of KaCoordinateTransformation.
class KACORE_EXPORT KaException : public std::exception
{
public:
    explicit KaException(const QString& message);

    // UTF-8 text of the message.
    const char* what() const noexcept override;
    QString message() const;

private:
    QString m_message;
    QByteArray m_utf8;
};
