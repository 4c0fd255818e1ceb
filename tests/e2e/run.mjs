// Runs one end-to-end test file with node's test runner, or reports it skipped (exit 77)
// when the MCP client is not installed.
import { existsSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, 'node_modules', '@modelcontextprotocol', 'sdk'))) {
  console.log('skipped: tests/e2e/node_modules is missing; run scripts/setup (npm ci in tests/e2e)');
  process.exit(77);
}
for (const name of ['TAVRIN_PROGRAM', 'TAVRIN_E2E_FIXTURE']) {
  if (!process.env[name] || !existsSync(process.env[name])) {
    console.error(`${name} must name the built program`);
    process.exit(1);
  }
}
const result = spawnSync(process.execPath, ['--test', ...process.argv.slice(2)], { stdio: 'inherit' });
process.exit(result.status ?? 1);
