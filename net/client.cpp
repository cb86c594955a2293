// The multiplayer client (still to be built: never connected).
#include "net/client.h"

void net_update() {}

int net_server_step()
{
    return 0;
}

int net_connected()
{
    return 0;
}

void net_queue_chat(const char *) {}
