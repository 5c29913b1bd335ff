/*
 * Cuts the process off from working name lookups by pointing the resolver at a loopback socket
 * where queries arrive but get no reply.
 */
#include "unresolved.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace fakes {

int unanswered_name_lookups(const std::string& folder) {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return -1;
    // The bind mount below stays inside the new namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return -1;
    // Used twice: for the interface ioctls, then as the name server's socket.
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return -1;
    ifreq lo{};
    std::strcpy(lo.ifr_name, "lo");
    if (ioctl(s, SIOCGIFFLAGS, &lo) != 0) return -1;
    lo.ifr_flags |= IFF_UP;
    if (ioctl(s, SIOCSIFFLAGS, &lo) != 0) return -1;
    const std::string conf = folder + "/resolv.conf";
    std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
    if (mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A bound port keeps the resolver waiting; a closed one would be refused at once by ICMP.
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    return s;
}

}  // namespace fakes
