// The editor's file list as unit tests see it: the real editor needs a
// browser, so these files are tiny stand-ins whose digests do not match,
// and every load is refused as a tampered file would be.
const file = (text: string) => ({ path: `data:text/javascript,${encodeURIComponent(text)}`, sha256: '0'.repeat(64) })

export default {
  editor: file('export {}'),
  style: file(''),
  editorWorker: file(''),
  tsWorker: file(''),
}
