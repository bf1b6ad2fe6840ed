/*
 * Keeps a registry of printer connections, each running its own thread, and turns their signals
 * into signals that carry a connection id. Registering wires the handlers, files the connection
 * under a new id and starts it; its answers are stored in a data record for that id before the
 * update signal goes out. A connection that fails or ends moves to a retiring list, which holds it
 * until its thread has finished. One id may be the current one, whose data updates are also
 * signalled without an id. The maps have no lock, so the methods belong on the thread this object
 * lives on.
 */
#include "MultiComMgr.h"

#include "ComCmd.h"
#include "Singleton.h"

MultiComMgr::MultiComMgr()
{
    registerComRecordTypes();
    // Key -1 holds the fallback record, which lets dat() and datCurrent() return a reference even
    // for an unknown id.
    m_dat[-1] = ComDat();
}

MultiComMgr::~MultiComMgr()
{
    exit(100);
}

MultiComMgr* MultiComMgr::instance()
{
    return Singleton<MultiComMgr>::instance();
}

int MultiComMgr::openConnection(const com::usb_dev& device)
{
    return registerConnection(std::make_shared<ComConnection>(device));
}

int MultiComMgr::openConnection(const QString& address, unsigned short port)
{
    return registerConnection(std::make_shared<ComConnection>(address, port));
}

int MultiComMgr::registerConnection(std::shared_ptr<ComConnection> connection)
{
    // The handlers capture the bare pointer, so they do not keep the connection alive. They look
    // its id up when a signal arrives, as a queued signal may come after the connection was
    // removed.
    ComConnection* c = connection.get();
    connect(c, &ComConnection::connectFinished, this, [this, c](bool succeed, bool occupied) {
        const int id = idOf(c);
        if (id < 0)
            return;
        // Removed before the signal goes out, so a slot that asks for this id finds it gone.
        if (!succeed)
            remove(id);
        emit connectFinished(id, succeed, occupied);
    });
    connect(c, &ComConnection::connectionError, this, [this, c](const QString& msg) {
        int id = idOf(c);
        QString description;
        if (id >= 0) {
            description = describe(id);
        } else {
            // An error can arrive after the connection left the registry. The retiring entry still
            // has the id and the description taken at removal.
            auto it = m_retiring.find(c);
            if (it == m_retiring.end())
                return;
            id = it->second.id;
            description = it->second.description;
        }
        emit connectionError(id, QString("%1 %2").arg(description, msg));
    });
    connect(c, &ComConnection::connectStateChanged, this, [this, c](bool connected) {
        const int id = idOf(c);
        if (id < 0)
            return;
        if (connected) {
            m_ready.insert(id);
        } else {
            // The current id is cleared and announced while the record still exists, so slots of
            // this signal can still read the printer's data by id.
            if (id == m_currentId) {
                m_currentId = -1;
                emit currentConnectionChanged(-1);
            }
            m_ready.erase(id);
            remove(id);
        }
        emit connectStateChanged(id, connected);
    });
    connect(c, &ComConnection::disconnectFinished, this, [this, c] {
        const int id = idOf(c);
        if (id >= 0)
            emit disconnectFinished(id);
    });
    // Builds the handler shared by the four command results, which differ just in the signal to
    // emit. The signal is passed as a member pointer and gets a plain ComRet with the code.
    auto forwardRet = [this, c](void (MultiComMgr::*signal)(int, ComRet)) {
        return [this, c, signal](ComRet ret) {
            const int id = idOf(c);
            if (id < 0)
                return;
            ComRet plain;
            plain.code = ret.code;
            emit(this->*signal)(id, plain);
        };
    };
    connect(c, &ComConnection::abortPrintDone, this, forwardRet(&MultiComMgr::abortPrintDone));
    connect(c, &ComConnection::continePrintDone, this, forwardRet(&MultiComMgr::continePrintDone));
    connect(c, &ComConnection::pausePrintDone, this, forwardRet(&MultiComMgr::pausePrintDone));
    connect(c, &ComConnection::sendGcodeDone, this, forwardRet(&MultiComMgr::sendGcodeDone));
    connect(c, &ComConnection::infoUpdated, this, [this, c](ComInfo info) {
        const int id = idOf(c);
        if (id < 0)
            return;
        m_dat[id].info = info;
        emit datInfoUpdated(id);
        if (id == m_currentId)
            emit datInfoUpdatedCurrent();
    });
    connect(c, &ComConnection::posUpdated, this, [this, c](ComPos pos) {
        const int id = idOf(c);
        if (id < 0)
            return;
        m_dat[id].pos = pos;
        emit datPosUpdated(id);
        if (id == m_currentId)
            emit datPosUpdatedCurrent();
    });
    connect(c, &ComConnection::printInfoUpdated, this, [this, c](ComPrintInfo printInfo) {
        const int id = idOf(c);
        if (id < 0)
            return;
        m_dat[id].printInfo = printInfo;
        emit datPrintInfoUpdated(id);
        if (id == m_currentId)
            emit datPrintInfoUpdatedCurrent();
    });
    connect(c, &ComConnection::popupUpdated, this, [this, c](ComPopup popup) {
        const int id = idOf(c);
        if (id < 0)
            return;
        m_dat[id].popup = popup;
        emit datPopupUpdated(id);
        if (id == m_currentId)
            emit datPopupUpdatedCurrent();
    });
    connect(c, &ComConnection::statusUpdated, this, [this, c](ComStatus status) {
        const int id = idOf(c);
        if (id < 0)
            return;
        // Read before the record is overwritten: a change from 1 to 6 also emits
        // datTaskStatusChanged, a repeated 6 does not. The 7 set by markReceiving counts as an old
        // state too.
        const int before = m_dat[id].status.state;
        m_dat[id].status = status;
        emit datStatusUpdated(id);
        if (id == m_currentId)
            emit datStatusUpdatedCurrent();
        if (status.state != before)
            emit datTaskStatusChanged(id);
    });
    connect(c, &QThread::finished, this, [this, c] { onThreadFinished(c); });

    // The maps are filled before the connection starts, because the handlers drop signals from a
    // connection whose id they cannot find.
    const int id = m_nextId++;
    m_byId[id] = connection;
    m_idOf[c] = id;
    m_dat[id] = ComDat();
    c->connect();
    return id;
}

int MultiComMgr::idOf(QObject* sender) const
{
    // The pointer serves as a key and is not dereferenced; -1 means that the connection is no
    // longer registered.
    auto it = m_idOf.find(static_cast<const ComConnection*>(sender));
    return it == m_idOf.end() ? -1 : it->second;
}

void MultiComMgr::remove(int id)
{
    auto it = m_byId.find(id);
    if (it == m_byId.end())
        return;
    // This copy keeps the connection alive once its entry is erased. The description has to be
    // built before the erasing, since describe() reads both m_byId and m_dat.
    std::shared_ptr<ComConnection> connection = it->second;
    const QString description = describe(id);
    m_byId.erase(it);
    m_idOf.erase(connection.get());
    m_dat.erase(id);
    m_ready.erase(id);
    // The user-interface thread does not wait for the thread to end: the
    // object is deleted when its `finished` arrives, which comes after every
    // other signal of the thread.
    m_retiring[connection.get()] = Retiring{connection, id, description};
}

void MultiComMgr::onThreadFinished(ComConnection* connection)
{
    auto it = m_retiring.find(connection);
    if (it == m_retiring.end())
        return;
    // Qt emits finished just before the thread has really ended and aborts the program if a
    // running QThread is destroyed. The wait closes that gap, as the erase may drop the last
    // reference.
    it->second.connection->wait(); // the thread function has returned
    m_retiring.erase(it);
}

bool MultiComMgr::closeConnection(int id)
{
    auto it = m_byId.find(id);
    if (it == m_byId.end())
        return false;
    // This is just a request. The entry leaves the registry later, when the connection reports its
    // new state.
    it->second->disconnect();
    return true;
}

bool MultiComMgr::closeAllConnection()
{
    if (m_byId.empty())
        return false;
    for (auto& entry : m_byId)
        entry.second->disconnect();
    return true;
}

bool MultiComMgr::isCloseAll() const
{
    // With nothing registered the answer is true, whereas closeAllConnection returns false then.
    // Retiring connections are not looked at.
    for (const auto& entry : m_byId)
        if (!entry.second->isSetDisconnect())
            return false;
    return true;
}

void MultiComMgr::exit(int ms)
{
    std::vector<std::shared_ptr<ComConnection>> all;
    for (auto& entry : m_byId)
        all.push_back(entry.second);
    for (auto& entry : m_retiring)
        all.push_back(entry.second.connection);
    // Uploads first: an upload would otherwise keep its thread past the wait.
    for (auto& c : all)
        c->abortStartPrint();
    // The whole set is asked before the first wait, so the threads wind down side by side. The
    // limit holds for each wait: with 100 ms, three threads that do not end cost about 300 ms.
    for (auto& c : all)
        c->disconnect();
    for (auto& c : all) {
        // A negative ms counts as 0; cast directly to unsigned long, it would become a huge wait.
        if (!c->wait(static_cast<unsigned long>(ms > 0 ? ms : 0))) {
            // Still running: keep the object alive rather than destroy a
            // running thread; it goes with the process.
            new std::shared_ptr<ComConnection>(c);
        }
    }
}

bool MultiComMgr::getConnectionInfo(int id, ComConnectionInfo& info) const
{
    auto it = m_byId.find(id);
    if (it == m_byId.end())
        return false;
    it->second->getConnectionInfo(info);
    return true;
}

bool MultiComMgr::setCurrentConnection(int id)
{
    if (!m_byId.count(id))
        return false;
    // Choosing the current printer again succeeds without any signal.
    if (id == m_currentId)
        return true;
    // Set before the signals, so that slots calling datCurrent() already read the new printer's
    // record.
    m_currentId = id;
    emit datInfoUpdatedCurrent();
    emit datPosUpdatedCurrent();
    emit datPrintInfoUpdatedCurrent();
    emit datStatusUpdatedCurrent();
    emit datPopupUpdatedCurrent();
    emit currentConnectionChanged(id);
    return true;
}

void MultiComMgr::getReadyConnections(std::vector<int>& ids) const
{
    // Appends, so ids already in the caller's vector stay.
    ids.insert(ids.end(), m_ready.begin(), m_ready.end());
}

bool MultiComMgr::isConnected(const com::usb_dev& device, int& id) const
{
    // Searches the registry rather than m_ready, so a connection still being set up counts as
    // well. Without a match, id keeps its old value.
    for (const auto& entry : m_byId) {
        ComConnectionInfo info;
        entry.second->getConnectionInfo(info);
        if (info.isUsb && info.usbDev.bus == device.bus && info.usbDev.address == device.address) {
            id = entry.first;
            return true;
        }
    }
    return false;
}

bool MultiComMgr::isConnected(const QString& address, unsigned short port, int& id) const
{
    for (const auto& entry : m_byId) {
        ComConnectionInfo info;
        entry.second->getConnectionInfo(info);
        // The address is compared as text, so a host name and the numeric address of the same
        // printer count as different.
        if (!info.isUsb && info.ip == address && info.port == port) {
            id = entry.first;
            return true;
        }
    }
    return false;
}

QString MultiComMgr::describe(int id) const
{
    auto it = m_byId.find(id);
    if (it == m_byId.end())
        return QString();
    ComConnectionInfo info;
    it->second->getConnectionInfo(info);
    const QString kind = info.isUsb ? QString("USB: %1").arg(QString::fromUtf8(info.usbDev.product, int(qstrnlen(info.usbDev.product, sizeof info.usbDev.product))))
                                    : QString("IP: %1").arg(info.ip);
    auto d = m_dat.find(id);
    // Gives for example "Tosk - (USB: Tosk)". Until the first info answer arrives the machine name
    // is empty and the text starts with " - (".
    return QString("%1 - (%2)").arg(d == m_dat.end() ? QString() : d->second.info.machineName, kind);
}

QString MultiComMgr::getConnectionDescription(int id) const
{
    return describe(id);
}

QString MultiComMgr::getConnectionName(int id) const
{
    if (!m_byId.count(id))
        return QString();
    // Registration and remove() add and erase an id in m_byId and m_dat together, so at() finds a
    // record here.
    return m_dat.at(id).info.machineName;
}

QString MultiComMgr::getProtocolVersion(int id) const
{
    auto it = m_byId.find(id);
    if (it == m_byId.end())
        return QString();
    QString version;
    it->second->getProtocolVersion(version);
    return version;
}

bool MultiComMgr::abortStartPrint(int id)
{
    auto it = m_byId.find(id);
    return it != m_byId.end() && it->second->abortStartPrint();
}

void MultiComMgr::markReceiving(int id)
{
    auto it = m_dat.find(id);
    // The printer may have been removed while the signal was queued. Negative ids are refused
    // because the fallback record sits in the same map.
    if (it == m_dat.end() || id < 0)
        return;
    it->second.status.state = 7;
    emit datStatusUpdated(id);
    if (id == m_currentId)
        emit datStatusUpdatedCurrent();
}

bool MultiComMgr::putCmd(int id, ComCmd* cmd)
{
    auto it = m_byId.find(id);
    if (it == m_byId.end()) {
        // The command is taken over in this case too, so the caller must not use it after the
        // call.
        delete cmd;
        return false;
    }
    // Wired before the command is handed over, since afterwards it belongs to the connection.
    // Queued delivery makes markReceiving change the record on this object's thread, whichever
    // thread the upload emits from.
    if (auto* upload = dynamic_cast<ComStartPrint*>(cmd))
        connect(upload, &ComStartPrint::execStarted, this, [this, id] { markReceiving(id); },
                Qt::QueuedConnection);
    return it->second->putCmd(cmd, 3, false);
}

ComDat& MultiComMgr::dat(int id, bool* found)
{
    auto it = m_dat.find(id);
    // The sign test is needed because -1 is itself a key of the map and would otherwise be
    // reported as found.
    const bool registered = id >= 0 && it != m_dat.end();
    if (found)
        *found = registered;
    // Unknown ids share the one fallback record. A reference to a registered record is valid until
    // remove() erases it.
    return registered ? it->second : m_dat[-1];
}

ComDat& MultiComMgr::datCurrent(bool* found)
{
    // Without a current printer the fallback is returned; found may be null here as in dat().
    if (m_currentId < 0) {
        if (found)
            *found = false;
        return m_dat[-1];
    }
    return dat(m_currentId, found);
}
