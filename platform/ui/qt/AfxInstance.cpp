#include "AfxInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "AfxQt.h"
#include "CWnd.h"

namespace {

// What a start sends: the length of the paths as 8 bytes, least significant first, then the
// paths. The window answers one byte once it has them all.
constexpr int kLengthBytes = 8;
constexpr char kTaken = 'K';
// A handful of files from a file manager takes a few kilobytes; this is far beyond any real
// selection, and bounds what a stuck or hostile peer can make the window hold.
constexpr qint64 kMostPathBytes = qint64{64} << 20;
constexpr int kConnectMilliseconds = 1000;
constexpr int kAnswerMilliseconds = 5000;

bool IsPrivateFolder(const char* path)
{
    struct stat info {};
    return path && *path == '/' && ::lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

// The socket for this user, program and display, or empty where there is none to share.
QString SocketPath(const char* name)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!IsPrivateFolder(runtime))
        return {};
    const QString platform = QGuiApplication::platformName();
    const char* display = platform == QLatin1String("xcb")       ? std::getenv("DISPLAY")
                          : platform == QLatin1String("wayland") ? std::getenv("WAYLAND_DISPLAY")
                                                                 : nullptr;
    if (!display || !*display)
        return {};
    std::string tag;
    for (const char* c = display; *c; ++c)
        tag += std::isalnum(static_cast<unsigned char>(*c)) || std::strchr(".:-", *c) ? *c : '_';
    return QString::fromUtf8(runtime) + QLatin1Char('/') + QString::fromUtf8(name) + QLatin1Char('-') + QString::fromStdString(tag);
}

bool PeerIsThisUser(qintptr descriptor)
{
    struct ucred peer {};
    socklen_t length = sizeof peer;
    return ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

QByteArray EncodeLength(qint64 length)
{
    QByteArray bytes(kLengthBytes, '\0');
    for (int i = 0; i < kLengthBytes; ++i)
        bytes[i] = static_cast<char>((static_cast<quint64>(length) >> (8 * i)) & 0xFF);
    return bytes;
}

qint64 DecodeLength(const QByteArray& bytes)
{
    quint64 length = 0;
    for (int i = kLengthBytes - 1; i >= 0; --i)
        length = (length << 8) | static_cast<unsigned char>(bytes[i]);
    return length > static_cast<quint64>(kMostPathBytes) ? -1 : static_cast<qint64>(length);
}

// One start's files, read as they come.
class CIncoming : public QObject {
public:
    CIncoming(QLocalSocket* socket, CWnd* pWnd) : QObject(socket), m_pSocket(socket), m_pWnd(pWnd), m_window(AfxWidgetOf(pWnd->GetSafeHwnd()))
    {
        connect(socket, &QLocalSocket::readyRead, this, [this] { Read(); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        Read();
    }

private:
    void Read()
    {
        m_received += m_pSocket->readAll();
        if (m_expected < 0 && m_received.size() >= kLengthBytes) {
            m_expected = DecodeLength(m_received.left(kLengthBytes));
            if (m_expected < 0) {
                m_pSocket->abort();
                return;
            }
            m_received.remove(0, kLengthBytes);
        }
        if (m_expected < 0 || m_received.size() < m_expected)
            return;
        m_pSocket->write(&kTaken, 1);
        m_pSocket->disconnectFromServer();
        // Handed to the window from its own loop, not from inside the socket's signal.
        if (!m_window)
            return;
        QTimer::singleShot(0, m_window, [wnd = m_pWnd, paths = m_received.left(m_expected)] {
            COPYDATASTRUCT data;
            data.dwData = kAfxOpenFilesData;
            data.cbData = static_cast<DWORD>(paths.size());
            data.lpData = paths.constData();
            AfxCallWndProc(wnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        });
        m_expected = -1;
        disconnect(m_pSocket, nullptr, this, nullptr);
    }

    QLocalSocket* m_pSocket;
    CWnd* m_pWnd;
    QPointer<QWidget> m_window;  // The delivery is dropped with the window.
    QByteArray m_received;
    qint64 m_expected = -1;
};

std::unique_ptr<QLocalServer>& Server()
{
    static std::unique_ptr<QLocalServer> server;
    return server;
}

bool SomeoneListens(const QString& path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    return probe.waitForConnected(kConnectMilliseconds);
}

}  // namespace

BOOL AfxHandToRunningInstance(const char* lpszName, const std::vector<CString>& files)
{
    const QString path = SocketPath(lpszName);
    if (path.isEmpty())
        return FALSE;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectMilliseconds) || !PeerIsThisUser(socket.socketDescriptor()))
        return FALSE;
    QByteArray paths;
    for (const CString& file : files)
        paths.append(file.str().c_str(), static_cast<qsizetype>(file.str().size()) + 1);
    if (paths.size() > kMostPathBytes)
        return FALSE;
    socket.write(EncodeLength(paths.size()) + paths);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kAnswerMilliseconds))
            return FALSE;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(kAnswerMilliseconds))
            return FALSE;
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kTaken;
}

void AfxListenForInstances(const char* lpszName, CWnd* pWnd)
{
    Server().reset();
    const QString path = SocketPath(lpszName);
    if (!pWnd || !pWnd->GetSafeHwnd() || path.isEmpty())
        return;
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        // A socket that nobody answers is a window that ended without closing it.
        if (server->serverError() != QAbstractSocket::AddressInUseError || SomeoneListens(path))
            return;
        QLocalServer::removeServer(path);
        if (!server->listen(path))
            return;
    }
    QLocalServer* listening = server.get();
    QObject::connect(listening, &QLocalServer::newConnection, listening, [listening, pWnd] {
        while (QLocalSocket* socket = listening->nextPendingConnection()) {
            if (!PeerIsThisUser(socket->socketDescriptor())) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            new CIncoming(socket, pWnd);
        }
    });
    Server() = std::move(server);
}
