/* The floor for a whole qdlctl process: a minimal C client that makes the same exchanges, one
 * connection each (connect, send the request, read to the close, print the body), and nothing
 * else. Usage: floor_client PORT TARGET...   (against 127.0.0.1, user admin, password 40617253) */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int exchange(int port, const char* target) {
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0)
        return 1;
    char request[512];
    int length = snprintf(request, sizeof request,
                          "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html, */*\r\n"
                          "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                          "Authorization: Basic YWRtaW46NDA2MTcyNTM=\r\nConnection: close\r\n\r\n",
                          target);
    if (send(fd, request, (size_t)length, 0) != length)
        return 1;
    char reply[4096];
    size_t total = 0;
    ssize_t count;
    while (total < sizeof reply - 1 && (count = recv(fd, reply + total, sizeof reply - 1 - total, 0)) > 0)
        total += (size_t)count;
    reply[total] = '\0';
    close(fd);
    const char* body = strstr(reply, "\r\n\r\n");
    printf("%s\n", body ? body + 4 : "");
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    for (int i = 2; i < argc; ++i)
        if (exchange(atoi(argv[1]), argv[i]) != 0)
            return 1;
    return 0;
}
