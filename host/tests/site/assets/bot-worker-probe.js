// Served as a bot worker's script: reports which kinds of code it may load and
// whether it may start a worker of its own.
const out = {};
const attempt = async (name, run) => {
  try {
    await run();
    out[name] = 'ran';
  } catch (e) {
    out[name] = 'failed';
  }
};
await attempt('data', () => import('data:text/javascript,export default 1'));
await attempt('blob', () => import(URL.createObjectURL(new Blob(['export default 1'], { type: 'text/javascript' }))));
await attempt('worker', () => new Promise((resolve, reject) => {
  if (typeof Worker !== 'function') return reject(new Error('no Worker'));
  const w = new Worker(URL.createObjectURL(new Blob(['postMessage(1)'], { type: 'text/javascript' })));
  w.onmessage = resolve;
  w.onerror = reject;
  setTimeout(() => reject(new Error('silent')), 3000);
}));
postMessage(out);
