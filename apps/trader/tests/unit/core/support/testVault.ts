// Stands in for the host's sealing object in a page without the host: a
// reversible scrambling bound to the context, enough to show what the stores
// hand to the vault and what they write.
export function installTestVault() {
  const g = globalThis as { __TRADER_VAULT__?: unknown }
  const enc = (s: string) => btoa(unescape(encodeURIComponent(s)))
  const dec = (s: string) => decodeURIComponent(escape(atob(s)))
  g.__TRADER_VAULT__ = Object.freeze({
    seal: (context: string, text: string) => `pv1:${enc(`${context}\u0000${text}`).split('').reverse().join('')}`,
    open: (context: string, stored: string) => {
      const [ctx, text] = dec(stored.slice(4).split('').reverse().join('')).split('\u0000')
      return ctx === context ? text : null
    },
  })
  return () => {
    delete g.__TRADER_VAULT__
  }
}
