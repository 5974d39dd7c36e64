// The frame of account dialogs, and the "Your account" dialog shown while the
// account session asks for it.

import type { ReactNode } from "react";
import { Modal } from "../app/kit/Modal";
import { AccountPanel } from "./AccountPanel";
import { use_account_session } from "./session";

export function AccountDialog({
  title,
  onClose,
  wide = false,
  children,
}: {
  title: string;
  onClose: () => void;
  wide?: boolean;
  children?: ReactNode;
}) {
  return (
    <Modal title={title} onClose={onClose} size={wide ? "lg" : "md"} className="acct-dialog">
      {children}
    </Modal>
  );
}

export function YourAccountDialog() {
  const { accountOpen, closeAccount } = use_account_session();
  if (!accountOpen) return null;
  return (
    <AccountDialog title="Your account" onClose={closeAccount}>
      <AccountPanel />
    </AccountDialog>
  );
}
