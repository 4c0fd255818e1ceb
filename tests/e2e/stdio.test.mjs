// `tavrin mcp` started by the official MCP client over standard input and output.
import { after, before, test } from 'node:test';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import * as e2e from './support.mjs';

let fixture;
let client;
let stderr = '';

before(async () => {
  fixture = e2e.makeHome();
  const transport = new StdioClientTransport({
    command: e2e.tavrin,
    args: ['mcp'],
    env: e2e.environment(fixture.home),
    stderr: 'pipe',
  });
  transport.stderr.on('data', (chunk) => (stderr += chunk));
  client = new Client({ name: 'tavrin-e2e', version: '1.0.0' });
  await client.connect(transport).catch((error) => {
    throw new Error(`${error.message}\ntavrin mcp said: ${stderr}`);
  });
});

after(async () => {
  await client?.close();
  fixture?.remove();
});

test('initialize names the server', () => e2e.checkServerInfo(client));
test('the tool list holds the tools in catalogue order', () => e2e.checkToolList(client));
test('every read-only tool answers', () => e2e.checkReadOnlyTools(client));
test('pages are corrected and words added over the changing tools', () => e2e.checkChangingTools(client, 'tavrin-e2e'));
test('notes are exported into a folder', () => e2e.checkExport(client, fixture.home));
test('notebooks are listed and read as resources', () => e2e.checkResources(client));
test('an unknown tool is a protocol error and the server goes on', () => e2e.checkUnknownTool(client));
