#pragma once

#include "networkplacev2.h"

#include <QObject>

namespace Marlin {

// The user's network places for the whole session. Names and URLs are kept
// in the VFS settings file, local paths only while the service runs. A URL
// is kept without its password: the settings file would hold it in the
// clear, and every client would receive it.
class NetworkPlacesManager : public QObject
{
    Q_OBJECT
public:
    explicit NetworkPlacesManager(QObject* parent);
    ~NetworkPlacesManager() override;

    bool addNetworkPlace(const Marlin::NetworkPlaceV2& place);
    // Removes every element with the place's id and name.
    void removeNetworkPlace(const Marlin::NetworkPlaceV2& place);
    // The first element with the place's name takes all of its fields; the
    // file is not written, as only the local path is meant to change.
    void updateNetworkPlace(const Marlin::NetworkPlaceV2& place);
    NetworkPlaceListV2 networkPlaces() const;

    // The URL without the password of its user information; anything else
    // in it is kept as written.
    static QString urlWithoutPassword(const QString& url);

Q_SIGNALS:
    void networkPlaceAdded(Marlin::NetworkPlaceV2 place);
    void networkPlaceRemoved(Marlin::NetworkPlaceV2 place);
    void networkPlaceUpdated(Marlin::NetworkPlaceV2 place);

private:
    void saveNetworkPlaces();

    NetworkPlaceListV2 m_places;
};

} // namespace Marlin
