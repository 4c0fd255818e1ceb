// `tavrin serve` on a port of the system's choosing, reached over Streamable HTTP with the
// bearer token by the official MCP client.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, test } from 'node:test';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import * as e2e from './support.mjs';

let fixture;
let server;
let endpoint;
let client;

// Starts `tavrin serve --port 0` and waits for the banner that names the bound port.
function startServer(home) {
  return new Promise((resolve, reject) => {
    const child = spawn(e2e.tavrin, ['serve', '--port', '0'], { env: e2e.environment(home), stdio: ['ignore', 'ignore', 'pipe'] });
    let banner = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`no banner from tavrin serve: ${banner}`));
    }, 20000);
    child.stderr.on('data', (chunk) => {
      banner += chunk;
      const match = banner.match(/MCP endpoint (http:\/\/127\.0\.0\.1:(\d+)\/mcp)\nAuthorization: Bearer ([0-9a-f]+)\n/);
      if (match) {
        clearTimeout(timer);
        resolve({ child, endpoint: match[1], token: match[3] });
      }
    });
    child.on('exit', (code) => reject(new Error(`tavrin serve ended with ${code}: ${banner}`)));
  });
}

async function connect(token) {
  const transport = new StreamableHTTPClientTransport(new URL(endpoint), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  const connected = new Client({ name: 'tavrin-e2e-http', version: '1.0.0' });
  await connected.connect(transport);
  return connected;
}

before(async () => {
  fixture = e2e.makeHome();
  const started = await startServer(fixture.home);
  server = started.child;
  endpoint = started.endpoint;
  assert.equal(started.token, fixture.token);
  client = await connect(fixture.token);
});

after(async () => {
  await client?.close();
  server?.kill('SIGTERM');
  fixture?.remove();
});

test('initialize names the server', () => e2e.checkServerInfo(client));
test('the tool list holds the tools in catalogue order', () => e2e.checkToolList(client));
test('every read-only tool answers', () => e2e.checkReadOnlyTools(client));
test('pages are corrected and words added over the changing tools', () => e2e.checkChangingTools(client, 'tavrin-e2e-http'));
test('notebooks are listed and read as resources', () => e2e.checkResources(client));
test('an unknown tool is a protocol error and the server goes on', () => e2e.checkUnknownTool(client));

test('a wrong token is refused before any message is handled', async () => {
  await assert.rejects(connect('0'.repeat(64)), /401|Unauthorized|token/i);
  await assert.rejects(connect(fixture.token.slice(0, -1)), /401|Unauthorized|token/i);
  const plain = await fetch(endpoint, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `bearer ${fixture.token}` },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' }),
  });
  assert.equal(plain.status, 401);
  assert.equal(plain.headers.get('www-authenticate'), 'Bearer');
  assert.equal(await plain.text(), 'missing or wrong token');
  // The right token still works afterwards.
  await client.ping();
});

test('health answers without a token', async () => {
  const health = await fetch(new URL('/health', endpoint));
  assert.equal(health.status, 200);
  assert.equal(await health.text(), 'ok');
});
