// Reads a TTML document with the imsc package and prints its presentation boundaries (seconds,
// one a line). Exits 1 with the reader's errors and warnings. (The package's presenter is not run:
// it fails on tts:disparity inside `set`, which it does not implement.)
// Usage: node imsc_check.js <module folder> <document>
const path = require('path');
const fs = require('fs');
// The reader and the presenter of the package; its HTML renderer needs a browser and is left out.
const root = path.resolve(process.argv[2], 'imsc', 'src', 'main', 'js');
const imsc = { fromXML: require(path.join(root, 'doc')).fromXML };
const text = fs.readFileSync(process.argv[3], 'utf8');
const problems = [];
const handler = {
  info: () => false,
  warn: (m) => { problems.push('warn: ' + m); return false; },
  error: (m) => { problems.push('error: ' + m); return true; },
  fatal: (m) => { problems.push('fatal: ' + m); return true; },
};
const doc = imsc.fromXML(text, handler);
if (!doc || problems.length) {
  console.error(problems.join('\n') || 'no document');
  process.exit(1);
}
const events = doc.getMediaTimeEvents();
for (const t of events) console.log(t.toFixed(3));
if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
