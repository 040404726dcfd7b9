#pragma once

#include <KJob>
#include <QString>

namespace Marlin {

class SetNetPasswordJobPrivate;

// Stores one network login in the desktop's secrets store, in its default
// collection, replacing a login stored with the same attributes. Run it with
// exec(); it deletes itself when it has finished.
class SetNetPasswordJob : public KJob
{
    Q_OBJECT
public:
    SetNetPasswordJob(const QString& protocol, const QString& domain, const QString& server,
                      const QString& object, const QString& user, const QString& password);
    ~SetNetPasswordJob() override;

    void start() override;

private Q_SLOTS:
    void slotCreateItemJobDone(KJob* job);

private:
    SetNetPasswordJobPrivate* const d;
};

} // namespace Marlin
