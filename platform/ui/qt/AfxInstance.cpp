#include "AfxInstance.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "AfxQt.h"
#include "CWnd.h"

namespace {

// What a start sends: the length of the paths as 8 bytes, least significant first, then the
// paths. The window answers one byte once it has them all.
constexpr int kLengthBytes = 8;
constexpr char kTaken = 'K';
// A handful of files from a file manager takes a few kilobytes; this is far beyond any real
// selection, and bounds what stuck or hostile peers, all of them together, can make the
// window hold.
constexpr qint64 kMostPathBytes = qint64{64} << 20;
// A start sends its files at once; a peer that has sent nothing for this long is dropped, so
// that idle connections cannot pile up and hold the window's descriptors.
constexpr int kIdleMilliseconds = 3000;
// The most peers held at once: real starts come one or a few at a time, and a flood must not
// take the descriptors the window needs for its own files and its display. Beyond this, or a
// quarter of the descriptor limit, a peer is turned away as it comes.
constexpr std::size_t kMostPeers = 64;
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

// What all peers together hold of their paths, against kMostPathBytes, and how many there are.
qint64 g_heldBytes = 0;
std::size_t g_peers = 0;

// One start's files, read as they come.
class CIncoming : public QObject {
public:
    CIncoming(QLocalSocket* socket, CWnd* pWnd) : QObject(socket), m_pSocket(socket), m_pWnd(pWnd), m_window(AfxWidgetOf(pWnd->GetSafeHwnd()))
    {
        connect(socket, &QLocalSocket::readyRead, this, [this] { Read(); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, [this] { Drop(); });
        m_idle.start(kIdleMilliseconds);
        ++g_peers;
        Read();
    }
    ~CIncoming() override
    {
        Release();
        --g_peers;
    }

private:
    void Release()
    {
        g_heldBytes -= m_held;
        m_held = 0;
    }

    void Drop()
    {
        Release();
        m_received.clear();
        m_idle.stop();
        disconnect(m_pSocket, nullptr, this, nullptr);
        m_pSocket->abort();
        m_pSocket->deleteLater();
    }

    void Read()
    {
        const QByteArray more = m_pSocket->readAll();
        if (more.isEmpty())
            return;
        m_idle.start(kIdleMilliseconds);
        if (g_heldBytes + more.size() > kMostPathBytes + kLengthBytes) {
            Drop();
            return;
        }
        m_received += more;
        m_held += more.size();
        g_heldBytes += more.size();
        if (m_expected < 0 && m_received.size() >= kLengthBytes) {
            m_expected = DecodeLength(m_received.left(kLengthBytes));
            if (m_expected < 0) {
                Drop();
                return;
            }
            m_received.remove(0, kLengthBytes);
        }
        if (m_expected < 0 || m_received.size() < m_expected)
            return;
        m_idle.stop();
        m_pSocket->write(&kTaken, 1);
        m_pSocket->disconnectFromServer();
        const QByteArray paths = m_received.left(m_expected);
        m_received.clear();
        Release();
        disconnect(m_pSocket, nullptr, this, nullptr);
        // Handed to the window from its own loop, not from inside the socket's signal.
        if (!m_window)
            return;
        QTimer::singleShot(0, m_window, [wnd = m_pWnd, paths] {
            COPYDATASTRUCT data;
            data.dwData = kAfxOpenFilesData;
            data.cbData = static_cast<DWORD>(paths.size());
            data.lpData = paths.constData();
            AfxCallWndProc(wnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        });
    }

    QLocalSocket* m_pSocket;
    CWnd* m_pWnd;
    QPointer<QWidget> m_window;  // The delivery is dropped with the window.
    QTimer m_idle;
    QByteArray m_received;
    qint64 m_held = 0;  // Of g_heldBytes.
    qint64 m_expected = -1;
};

bool SomeoneListens(const QString& path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    return probe.waitForConnected(kConnectMilliseconds);
}

// The listening socket, made by hand: Qt's server closes itself for good, and removes its
// socket, the first time an accept fails, which a flood that uses up the window's descriptors
// makes it do. This one keeps a descriptor in reserve for that case, with which it takes the
// waiting peer and drops it at once, and listens afresh should accepting fail otherwise.
class CListener : public QObject {
public:
    CListener(QString path, CWnd* pWnd) : m_path(std::move(path)), m_bytes(QFile::encodeName(m_path).toStdString()), m_pWnd(pWnd)
    {
        // As a run does: a window holds a descriptor for each peer until it is done with it.
        rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            m_mostPeers = std::min<std::size_t>(kMostPeers, static_cast<std::size_t>(limit.rlim_cur) / 4);
    }
    ~CListener() override { Close(); }

    bool Listen()
    {
        Close();
        m_reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (m_bytes.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, m_bytes.c_str(), m_bytes.size() + 1);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0)
            return false;
        const auto bindIt = [&] { return ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; };
        if (!bindIt()) {
            // A socket that nobody answers is a window that ended without closing it.
            if (errno != EADDRINUSE || SomeoneListens(m_path) || ::unlink(m_bytes.c_str()) != 0 || !bindIt()) {
                Close();
                return false;
            }
        }
        struct stat info {};
        ::chmod(m_bytes.c_str(), 0600);
        if (::listen(m_fd, SOMAXCONN) != 0 || ::stat(m_bytes.c_str(), &info) != 0) {
            ::unlink(m_bytes.c_str());
            Close();
            return false;
        }
        m_socketFile = {info.st_dev, info.st_ino};
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { Accept(); });
        return true;
    }

private:
    void Close()
    {
        m_notifier.reset();
        if (m_fd >= 0) {
            // Only the socket this listener made: a later window's may have taken the name.
            struct stat info {};
            if (::stat(m_bytes.c_str(), &info) == 0 && std::pair(info.st_dev, info.st_ino) == m_socketFile)
                ::unlink(m_bytes.c_str());
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_reserve >= 0)
            ::close(m_reserve);
        m_reserve = -1;
    }

    void Accept()
    {
        for (;;) {
            const int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (peer >= 0) {
                Take(peer);
                continue;
            }
            switch (errno) {
            case EAGAIN:
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                if (errno == EAGAIN)
                    return;
                continue;
            case EMFILE:
            case ENFILE:
                // No descriptor for the peer: it would stay waiting and keep this socket ready
                // for ever. The reserve takes it, to drop it, and is taken again.
                if (m_reserve < 0)
                    return;
                ::close(m_reserve);
                if (const int dropped = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); dropped >= 0)
                    ::close(dropped);
                m_reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                if (m_reserve < 0)
                    return;
                continue;
            default:
                // The socket itself has failed: listen afresh, under the same name.
                QTimer::singleShot(0, this, [this] { Listen(); });
                return;
            }
        }
    }

    void Take(int peer)
    {
        if (g_peers >= m_mostPeers || !PeerIsThisUser(peer)) {
            ::close(peer);
            return;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(peer, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            ::close(peer);
            delete socket;
            return;
        }
        new CIncoming(socket, m_pWnd);
    }

    QString m_path;
    std::string m_bytes;
    CWnd* m_pWnd;
    int m_fd = -1;
    int m_reserve = -1;
    std::size_t m_mostPeers = kMostPeers;
    std::pair<dev_t, ino_t> m_socketFile {};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

std::unique_ptr<CListener>& Listener()
{
    static std::unique_ptr<CListener> listener;
    return listener;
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
    Listener().reset();
    const QString path = SocketPath(lpszName);
    if (!pWnd || !pWnd->GetSafeHwnd() || path.isEmpty())
        return;
    auto listener = std::make_unique<CListener>(path, pWnd);
    if (listener->Listen())
        Listener() = std::move(listener);
}
