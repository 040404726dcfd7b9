#pragma once

#include "wrensecrets_export.h"

#include <KJob>
#include <QVariant>

namespace WrenSecretsService {

// Reads one property of a stored item. "Attributes" comes as a
// StringStringMap; other properties as the plain value the store sent.
class WRENSECRETS_EXPORT ReadItemPropertyJob : public KJob
{
    Q_OBJECT
public:
    ReadItemPropertyJob(const QString& itemPath, const QString& propertyName,
                        QObject* parent = nullptr);

    void start() override;
    QVariant propertyValue() const;

private:
    void read();

    QString m_itemPath;
    QString m_propertyName;
    QVariant m_value;
};

} // namespace WrenSecretsService
