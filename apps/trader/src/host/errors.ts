/** A command that the host refused or that failed; `message` is the host's text. */
export class HostError extends Error {
  readonly command: string
  constructor(command: string, message: string) {
    super(message)
    this.name = 'HostError'
    this.command = command
  }
}

export function toHostError(command: string, reason: unknown): HostError {
  if (reason instanceof HostError) return reason
  const text = typeof reason === 'string' ? reason : reason instanceof Error ? reason.message : String(reason)
  return new HostError(command, text)
}

export function notInHost(command: string): HostError {
  return new HostError(command, `Not running in the desktop host: "${command}" is unavailable`)
}
