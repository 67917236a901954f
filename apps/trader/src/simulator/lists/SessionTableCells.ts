export const shortDate = (iso: string) => (iso ? new Date(iso).toLocaleDateString() : '')
export const dateTime = (iso: string) => (iso ? new Date(iso).toLocaleString() : '')
