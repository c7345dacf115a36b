// Connects to a hub with the SignalR JavaScript client, invokes Subscribe and prints the
// completion and every feed invocation, one line each, until the hub closes.
// Usage: node hub_check.js http://127.0.0.1:PORT/HUB [negotiate]
// (the client picks ws itself; without "negotiate" it goes straight to the websocket).
const signalR = require("@microsoft/signalr");

const connection = new signalR.HubConnectionBuilder()
  .withUrl(process.argv[2], {
    skipNegotiation: process.argv[3] !== "negotiate",
    transport: signalR.HttpTransportType.WebSockets,
  })
  .configureLogging(signalR.LogLevel.None)
  .build();

connection.on("feed", (name, data, time) => {
  console.log("feed " + JSON.stringify([name, data, time]));
});
connection.onclose((error) => {
  console.log(error ? "closed " + error.message : "closed");
  process.exit(0);
});

(async () => {
  try {
    await connection.start();
    console.log("connected");
    const result = await connection.invoke("Subscribe", ["Heartbeat", "TimingData"]);
    console.log("completion " + JSON.stringify(result));
  } catch (error) {
    console.log("error " + error.message);
    process.exit(1);
  }
})();
