// A slow fake GitHub for pull_bench over cleartext HTTP/2 with prior knowledge, as GitHub's own HTTP/2 shares one
// connection among all requests of a step. Listens on 127.0.0.1 only, prints its port, and answers each request
// DELAY_MS after it arrived with the body the benchmark wrote for its path and query in ANSWERS (a JSON object,
// read on the first request, since the bodies name the server's own address); "[]" for any other. An answer
// may also be {"body": ..., "headers": {...}}, for a service's paging headers (the GitLab pull).
//   node bench/github_h2.mjs ANSWERS DELAY_MS
import fs from "node:fs";
import http2 from "node:http2";

const [answersPath, delayText] = process.argv.slice(2);
const delay = Number(delayText ?? 50);
let answers = null;

const server = http2.createServer();
server.on("stream", (stream, headers) => {
  answers ??= JSON.parse(fs.readFileSync(answersPath, "utf8"));
  const answer = answers[headers[":path"]] ?? "[]";
  const body = typeof answer === "string" ? answer : answer.body;
  const extra = typeof answer === "string" ? {} : answer.headers;
  setTimeout(() => {
    if (stream.destroyed) return;
    stream.respond({ ":status": 200, "content-type": "application/json; charset=utf-8", ...extra });
    stream.end(body);
  }, delay);
});
server.listen(0, "127.0.0.1", () => {
  process.stdout.write(`${server.address().port}\n`);
});
// Ends with the benchmark, which closes standard input.
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
