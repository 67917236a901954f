// The bot compiler's worker: the bundler, compiled to WebAssembly, runs here so
// that compiling never blocks the page. Its WebAssembly is one of the app's
// own assets.
import * as esbuild from 'esbuild-wasm'
import wasmURL from 'esbuild-wasm/esbuild.wasm?url'
import { startCompilerWorker } from './compilerWorkerCore'

const scope = self as unknown as DedicatedWorkerGlobalScope
const handle = startCompilerWorker(
  (reply) => scope.postMessage(reply),
  async () => {
    await esbuild.initialize({ wasmURL, worker: false })
    return esbuild
  },
)
scope.addEventListener('message', (ev: MessageEvent) => void handle(ev.data))
