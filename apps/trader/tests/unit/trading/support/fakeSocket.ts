// A stand-in for the page's WebSocket: the test plays the server's side.
export class FakeSocket {
  static instances: FakeSocket[] = []
  static failNext = false

  readyState = 0
  sent: Array<Record<string, unknown>> = []
  closedByClient = false
  onopen: ((e: Event) => void) | null = null
  onclose: ((e: unknown) => void) | null = null
  onerror: ((e: Event) => void) | null = null
  onmessage: ((e: { data: string }) => void) | null = null

  constructor(public url: string) {
    if (FakeSocket.failNext) {
      FakeSocket.failNext = false
      throw new Error('refused')
    }
    FakeSocket.instances.push(this)
  }

  static reset() {
    FakeSocket.instances = []
    FakeSocket.failNext = false
  }

  static get last(): FakeSocket {
    return FakeSocket.instances[FakeSocket.instances.length - 1]
  }

  send(text: string) {
    this.sent.push(JSON.parse(text))
  }

  close() {
    this.closedByClient = true
    this.readyState = 3
  }

  // Server side.
  open() {
    this.readyState = 1
    this.onopen?.(new Event('open'))
  }

  drop() {
    this.readyState = 3
    this.onclose?.({ code: 1006 })
  }

  /** The close event a socket closed by the client delivers later. */
  lateClose() {
    this.onclose?.({ code: 1000 })
  }

  push(frame: unknown) {
    this.onmessage?.({ data: typeof frame === 'string' ? frame : JSON.stringify(frame) })
  }

  sentOps(op: string) {
    return this.sent.filter((f) => f.op === op)
  }
}
