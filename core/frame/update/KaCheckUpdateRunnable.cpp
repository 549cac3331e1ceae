/*
 * Compares the MD5 of one program file with the expected digest and keeps the answer for the
 * caller, who reads it once run() has ended. A missing file needs an update; one whose path is
 * refused or that cannot be opened does not.
 */
#include "KaCheckUpdateRunnable.h"

#include "KaCoreModule.h"
#include "KaUpdateSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

KaCheckUpdateRunnable::KaCheckUpdateRunnable(const QString& fileName, const QString& md5)
    : m_fileName(fileName)
    , m_md5(md5)
{
    // The pool would otherwise delete the object after run(), before its result could be read.
    setAutoDelete(false);
}

void KaCheckUpdateRunnable::run()
{
    m_needsUpdate = false;
    const QString path = KaUpdateSupport::resolveInside(KaCoreModule::GetProductDir(), m_fileName);
    if (path.isEmpty())
        return;
    if (!QFileInfo::exists(path)) {
        m_needsUpdate = true;
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    file.close();
    m_needsUpdate = QString::fromLatin1(hash.result().toHex()) != m_md5;
}

bool KaCheckUpdateRunnable::needsUpdate() const
{
    return m_needsUpdate;
}

QString KaCheckUpdateRunnable::fileName() const
{
    return m_fileName;
}

QString KaCheckUpdateRunnable::md5() const
{
    return m_md5;
}
