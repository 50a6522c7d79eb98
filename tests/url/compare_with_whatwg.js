// Runs the client's URL parser (url_probe) and Node's WHATWG URL on the same table and fails on
// every difference the table does not list with its reason; a listed difference that has gone
// away fails too, so the list stays true.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');

const [probe, table] = process.argv.slice(2);
const cases = JSON.parse(fs.readFileSync(table, 'utf8'));
const ours = JSON.parse(execFileSync(probe, [table], { encoding: 'utf8' }));

function whatwg(c) {
  try {
    return new URL(c.input, c.base).href;
  } catch {
    return null;
  }
}

let failures = 0;
cases.forEach((c, i) => {
  const expected = whatwg(c);
  const got = ours[i].href ?? null;
  const same = expected === got;
  const show = `${JSON.stringify(c.input)}${c.base ? ` (base ${c.base})` : ''}: ` +
    `WHATWG ${JSON.stringify(expected)}, client ${JSON.stringify(got)}` +
    (got === null ? ` (${ours[i].error})` : '');
  if (!same && !c.differs) {
    console.log(`DIFFERENT ${show}`);
    failures++;
  } else if (same && c.differs) {
    console.log(`LISTED BUT EQUAL ${show}`);
    failures++;
  } else if (!same) {
    console.log(`listed: ${show} -- ${c.differs}`);
  }
});
console.log(`${cases.length} cases, ${failures} unexplained`);
process.exit(failures === 0 ? 0 : 1);
