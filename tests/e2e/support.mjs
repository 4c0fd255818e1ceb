// What both transports must show a real MCP client: a home folder with a recognised library,
// and the checks of every tool and of the notebook resources.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { McpError } from '@modelcontextprotocol/sdk/types.js';

export const tavrin = process.env.TAVRIN_PROGRAM;

// A fresh home folder with settings, library and page-text cache; removed by `remove()`.
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'tavrin-e2e-'));
  const token = randomBytes(32).toString('hex');
  const made = spawnSync(process.env.TAVRIN_E2E_FIXTURE, [home, token], { encoding: 'utf8' });
  assert.equal(made.status, 0, `fixture failed: ${made.stderr}`);
  return { home, token, remove: () => rmSync(home, { recursive: true, force: true }) };
}

// The environment of a tavrin run on that home: nothing of the developer's own settings.
// The sanitizers' options pass through, so a sanitized build reports as it does under ctest.
export function environment(home) {
  const env = { TAVRIN_HOME: home, HOME: home, PATH: process.env.PATH ?? '/usr/bin:/bin', LANG: 'C.UTF-8', TZ: 'UTC' };
  for (const [name, value] of Object.entries(process.env)) if (/^(ASAN|UBSAN|LSAN)_OPTIONS$/.test(name)) env[name] = value;
  return env;
}

// The catalogue in order, with whether each tool only reads.
export const catalogue = [
  ['list_notebooks', true],
  ['search_notes', true],
  ['read_notebook', true],
  ['get_page_image', true],
  ['recent_notes', true],
  ['sync_library', false],
  ['export_notes', false],
  ['library_status', true],
  ['correct_page', false],
  ['review_queue', true],
  ['review_correction', false],
  ['auto_correct', false],
  ['learning_status', true],
  ['vocabulary', false],
];

const planMarkdown =
  '# Plan\n\n`/Work/Plan` \u00b7 id `plan` \u00b7 3 pages \u00b7 modified 2026-01-05T14:03:00Z\n' +
  '\n## Page 1\n\nBudget review with Anna\n' +
  '\n## Page 2\n\nCall the printer about the poster\n' +
  '\n## Page 3\n\n_(blank)_\n';

function onlyText(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

export async function checkServerInfo(client) {
  const info = client.getServerVersion();
  assert.equal(info.name, 'tavrin');
  assert.equal(info.version, '0.1.0');
  assert.deepEqual(client.getServerCapabilities().resources, { listChanged: false, subscribe: false });
  assert.match(client.getInstructions(), /^Tavrin serves handwritten notes/);
}

export async function checkToolList(client) {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((tool) => tool.name), catalogue.map(([name]) => name));
  for (const [index, tool] of tools.entries()) {
    const readOnly = catalogue[index][1];
    assert.deepEqual(tool.annotations, { readOnlyHint: readOnly, openWorldHint: !readOnly }, tool.name);
    assert.equal(tool.inputSchema.type, 'object', tool.name);
  }
  const search = tools.find((tool) => tool.name === 'search_notes');
  assert.equal(search.title, 'Search handwriting');
  assert.deepEqual(search.inputSchema, {
    type: 'object',
    required: ['query'],
    properties: {
      query: { type: 'string', description: 'Words to find.' },
      limit: { type: 'integer', minimum: 1, maximum: 100, default: 20 },
    },
  });
}

export async function checkReadOnlyTools(client) {
  const listed = await client.callTool({ name: 'list_notebooks', arguments: {} });
  assert.equal(listed.isError, undefined);
  assert.deepEqual(
    listed.structuredContent.notebooks.map((n) => [n.path, n.pages]),
    [['/Inbox', 1], ['/Work/Plan', 3]],
  );
  assert.deepEqual(JSON.parse(onlyText(listed)), listed.structuredContent);
  const work = await client.callTool({ name: 'list_notebooks', arguments: { folder: '/Work' } });
  assert.deepEqual(work.structuredContent.notebooks.map((n) => n.id), ['plan']);

  const found = await client.callTool({ name: 'search_notes', arguments: { query: 'printer' } });
  assert.equal(found.structuredContent.pendingPages, 0);
  assert.equal(found.structuredContent.hits.length, 1);
  assert.equal(found.structuredContent.hits[0].page, 2);
  assert.equal(found.structuredContent.hits[0].notebook.path, '/Work/Plan');
  const noQuery = await client.callTool({ name: 'search_notes', arguments: {} });
  assert.deepEqual(noQuery, { content: [{ type: 'text', text: 'Missing argument: query' }], isError: true });

  const read = await client.callTool({ name: 'read_notebook', arguments: { notebook: '/Work/Plan' } });
  assert.equal(onlyText(read), planMarkdown);
  const some = await client.callTool({ name: 'read_notebook', arguments: { notebook: 'plan', pages: [2] } });
  assert.match(onlyText(some), /3 pages .*\n\n## Page 2\n\nCall the printer about the poster\n$/);
  const unknown = await client.callTool({ name: 'read_notebook', arguments: { notebook: 'Nope' } });
  assert.equal(unknown.isError, true);
  assert.match(onlyText(unknown), /Nope/);

  const image = await client.callTool({ name: 'get_page_image', arguments: { notebook: 'Plan', page: 1, scale: 0.2 } });
  assert.equal(image.isError, undefined);
  assert.equal(image.content.length, 2);
  assert.equal(image.content[0].type, 'image');
  assert.equal(image.content[0].mimeType, 'image/png');
  const png = Buffer.from(image.content[0].data, 'base64');
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.deepEqual(image.content[1], { type: 'text', text: '/Work/Plan, page 1 of 3' });
  const noPage = await client.callTool({ name: 'get_page_image', arguments: {} });
  assert.deepEqual(noPage, { content: [{ type: 'text', text: 'Missing argument: page' }], isError: true });

  const recent = await client.callTool({ name: 'recent_notes', arguments: { limit: 2 } });
  const parts = onlyText(recent).split('\n---\n\n');
  assert.equal(parts.length, 2);
  assert.equal(parts[0], planMarkdown);
  assert.match(parts[1], /^# Inbox\n/);

  const status = await client.callTool({ name: 'library_status', arguments: {} });
  assert.equal(status.structuredContent.notebooks, 2);
  assert.equal(status.structuredContent.pagesWithInk, 3);
  assert.equal(status.structuredContent.pendingPages, 0);

  const queue = await client.callTool({ name: 'review_queue', arguments: {} });
  assert.deepEqual(queue.structuredContent.items.map((item) => [item.notebook.path, item.page, item.reason]), [
    ['/Inbox', 1, 'uncertain'],
  ]);

  const learning = await client.callTool({ name: 'learning_status', arguments: {} });
  assert.ok(Array.isArray(learning.structuredContent.vocabulary));
  assert.deepEqual(JSON.parse(onlyText(learning)), learning.structuredContent);
}

// Corrects a page and takes the correction back, and adds a word and removes it again, so the
// library reads as before for the checks that follow.
export async function checkChangingTools(client, clientName) {
  const before = await client.callTool({ name: 'read_notebook', arguments: { notebook: 'Inbox' } });

  const corrected = await client.callTool({
    name: 'correct_page',
    arguments: { notebook: 'Inbox', page: 1, text: 'Shopping list: bread, milk and eggs\n' },
  });
  assert.equal(corrected.isError, undefined);
  assert.equal(corrected.structuredContent.text, 'Shopping list: bread, milk and eggs');
  assert.deepEqual(corrected.structuredContent.correction, { by: 'ai', model: `mcp:${clientName}`, confirmed: false });
  assert.deepEqual(JSON.parse(onlyText(corrected)), corrected.structuredContent);
  const queue = await client.callTool({ name: 'review_queue', arguments: {} });
  assert.deepEqual(queue.structuredContent.items.map((item) => [item.page, item.reason, item.model]), [
    [1, 'ai-unreviewed', `mcp:${clientName}`],
  ]);
  const eggs = await client.callTool({ name: 'search_notes', arguments: { query: 'eggs' } });
  assert.equal(eggs.structuredContent.hits.length, 1);
  const noText = await client.callTool({ name: 'correct_page', arguments: { notebook: 'Inbox', page: 1 } });
  assert.deepEqual(noText, { content: [{ type: 'text', text: 'Missing argument: text' }], isError: true });

  const wrongAction = await client.callTool({
    name: 'review_correction',
    arguments: { notebook: 'Inbox', page: 1, action: 'Approve' },
  });
  assert.deepEqual(wrongAction, { content: [{ type: 'text', text: 'action is approve or discard' }], isError: true });
  const discarded = await client.callTool({
    name: 'review_correction',
    arguments: { notebook: 'Inbox', page: 1, action: 'discard' },
  });
  assert.equal(discarded.isError, undefined);
  assert.equal(discarded.structuredContent.correction, undefined);
  const after = await client.callTool({ name: 'read_notebook', arguments: { notebook: 'Inbox' } });
  assert.equal(onlyText(after), onlyText(before));

  const start = (await client.callTool({ name: 'vocabulary', arguments: {} })).structuredContent.vocabulary;
  const added = await client.callTool({ name: 'vocabulary', arguments: { add: ['Kettwig', 7] } });
  assert.equal(added.isError, undefined);
  assert.ok(added.structuredContent.vocabulary.includes('Kettwig'));
  assert.deepEqual(JSON.parse(onlyText(added)), added.structuredContent);
  const learning = await client.callTool({ name: 'learning_status', arguments: {} });
  assert.deepEqual(learning.structuredContent.vocabulary, added.structuredContent.vocabulary);
  const removed = await client.callTool({ name: 'vocabulary', arguments: { remove: ['Kettwig'] } });
  assert.deepEqual(removed.structuredContent, { vocabulary: start });
}

// Exports into a folder below the home folder ("~" is the client's HOME, the fixture's home),
// then again with nothing changed; the day notes' links resolve from their folder.
export async function checkExport(client, home) {
  const first = await client.callTool({ name: 'export_notes', arguments: { folder: '~/Notes' } });
  assert.equal(first.isError, undefined, onlyText(first));
  const folder = join(home, 'Notes');
  assert.equal(first.structuredContent.target, folder);
  assert.deepEqual(JSON.parse(onlyText(first)), first.structuredContent);
  assert.ok(first.structuredContent.written.includes('Work/Plan/Plan.pdf'));
  const notes = first.structuredContent.written.filter((path) => path.endsWith('.md'));
  assert.ok(notes.length > 0);
  for (const path of notes) {
    const note = readFileSync(join(folder, path), 'utf8');
    assert.match(note, /^---\ndate: \d{4}-\d\d-\d\d\n/);
    for (const [, target] of note.matchAll(/\]\(([^)#]+)(?:#page=\d+)?\)/g))
      assert.ok(existsSync(join(folder, path, '..', decodeURIComponent(target))), `${path} links to ${target}`);
  }
  const second = await client.callTool({ name: 'export_notes', arguments: { folder: '~/Notes' } });
  assert.deepEqual(second.structuredContent, {
    target: folder,
    written: [],
    removed: [],
    keptEdited: [],
    unchanged: first.structuredContent.written.length,
  });
  const none = await client.callTool({ name: 'export_notes', arguments: {} });
  assert.deepEqual(none, { content: [{ type: 'text', text: 'No export folder configured; pass folder.' }], isError: true });
}

export async function checkResources(client) {
  const { resources } = await client.listResources();
  assert.deepEqual(resources, [
    { uri: 'tavrin://notebooks/inbox', name: '/Inbox', title: 'Inbox', description: '1 pages, notebook', mimeType: 'text/markdown' },
    { uri: 'tavrin://notebooks/plan', name: '/Work/Plan', title: 'Plan', description: '3 pages, notebook', mimeType: 'text/markdown' },
  ]);
  const { resourceTemplates } = await client.listResourceTemplates();
  assert.equal(resourceTemplates[0].uriTemplate, 'tavrin://notebooks/{id}');

  const read = await client.readResource({ uri: 'tavrin://notebooks/plan' });
  assert.deepEqual(read.contents, [{ uri: 'tavrin://notebooks/plan', mimeType: 'text/markdown', text: planMarkdown }]);
  await assert.rejects(client.readResource({ uri: 'tavrin://notebooks/nothing' }), (error) => {
    assert.ok(error instanceof McpError);
    assert.equal(error.code, -32002);
    assert.match(error.message, /Resource not found: /);
    return true;
  });
}

export async function checkUnknownTool(client) {
  await assert.rejects(client.callTool({ name: 'delete_everything', arguments: {} }), (error) => {
    assert.ok(error instanceof McpError);
    assert.equal(error.code, -32602);
    assert.match(error.message, /Unknown tool: delete_everything/);
    return true;
  });
  await client.ping();
}
