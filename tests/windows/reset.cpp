// Shows a difference between Wine and Windows with Winsock alone: a peer that
// closes with SO_LINGER {1, 0} resets the connection, and Windows' recv() then
// fails with WSAECONNRESET; Wine's returns 0, an orderly close, so a reply cut
// off that way reads as a whole one there. scripts/windows.sh names it beside
// the tests it keeps out.
//   wine_reset      exit status 0: the reset is seen, as on Windows; 1: it reads as a close
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>

int main() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 2;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 2;
    SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 2;
    SOCKET server = accept(listener, nullptr, nullptr);
    if (server == INVALID_SOCKET) return 2;

    const char part[] = "Domain Name: EXAMPLE.COM\r\nRegistrar: ";
    send(server, part, sizeof part - 1, 0);
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;
    setsockopt(server, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
    closesocket(server);
    Sleep(200);

    char buf[256];
    int got = 0, n = 0;
    while ((n = recv(client, buf, sizeof buf, 0)) > 0) got += n;
    const int err = n < 0 ? WSAGetLastError() : 0;
    std::printf("read %d bytes, then %s\n", got,
                n == 0 ? "an orderly close (recv returned 0)"
                       : (err == WSAECONNRESET ? "WSAECONNRESET" : "another error"));
    closesocket(client);
    closesocket(listener);
    WSACleanup();
    return n < 0 && err == WSAECONNRESET ? 0 : 1;
}
