#!/usr/bin/env node
// Temporary stand-in for `ombrel-cmd --stdio` while the native one is being built.
import readline from 'node:readline';
const answers = { app_version: '0.67.2', arm_close_guard: null, quit_app: null };
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const request = JSON.parse(line);
  const reply = request.cmd in answers
    ? { id: request.id, ok: true, result: answers[request.cmd] }
    : { id: request.id, ok: false, error: `Command ${request.cmd} not found` };
  process.stdout.write(JSON.stringify(reply) + '\n');
});
