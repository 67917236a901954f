import { invoke } from '@/host'
import { log } from './log'

/** A command of the host; a failure is written to the console and passed on to the caller. */
export async function nativeCommand<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>(cmd, args)
  } catch (e) {
    log.error(`Error calling ${cmd}:`, e)
    throw e
  }
}
