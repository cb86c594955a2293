// The multiplayer client: the connection to a race server, its messages, and the record of
// the online race that the race reads (`race_net`).
#pragma once

// Once per fixed step: drains the socket, runs the connection, sends what is due.
void net_update();
// The client's estimate of the server's step.
int net_server_step();

// 1 while connected to a server.
int net_connected();
// Queues a chat line as an ordered message to the server (cut to what a datagram holds).
void net_queue_chat(const char *text);
